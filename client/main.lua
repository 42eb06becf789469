-- The script's top level: the entry points, and through their requires every part they use.
require("entry_points")
