# cmake -DSEED=<dir> -P make_seed.cmake: the demo's contents and the catalog that gives each one
# a campaign of the development application (the example campaign of "init" is ended, so that
# only these are shown). The campaigns name no viewability rule, so they take the server's
# default, which the demo counts its level by. A content begins with "BIK", a separator and its
# name up to a line end, which the demo shows.
set(contents "harbour.bik:24576:3" "skyline.bik:40960:2" "racetrack.bik:65536:1" "festival.bik:16384:1")
file(MAKE_DIRECTORY "${SEED}")
string(ASCII 31 separator)
set(content_entries "")
set(campaign_entries "    {\"id\": 1, \"name\": \"Example\", \"app\": 317, \"content\": \"harbour.bik\", \"weight\": 1, \"start\": 0, \"end\": 1, \"cap_per_day\": 0}")
set(id 2)
foreach(item IN LISTS contents)
    string(REPLACE ":" ";" entry "${item}")
    list(GET entry 0 name)
    list(GET entry 1 size)
    list(GET entry 2 weight)
    set(bytes "BIK${separator}${name}\n")
    string(LENGTH "${bytes}" length)
    while(length LESS size)
        string(APPEND bytes "${name} frame ${length}\n")
        string(LENGTH "${bytes}" length)
    endwhile()
    string(SUBSTRING "${bytes}" 0 ${size} bytes)
    file(WRITE "${SEED}/${name}" "${bytes}")
    list(APPEND content_entries "    {\"name\": \"${name}\", \"file\": \"${name}\"}")
    string(APPEND campaign_entries ",\n    {\"id\": ${id}, \"name\": \"${name}\", \"app\": 317, \"content\": \"${name}\", \"weight\": ${weight}, \"start\": 0, \"end\": 0, \"cap_per_day\": 0}")
    math(EXPR id "${id} + 1")
endforeach()
list(JOIN content_entries ",\n" content_text)
file(WRITE "${SEED}/catalog.json"
     "{\n  \"contents\": [\n${content_text}\n  ],\n  \"campaigns\": [\n${campaign_entries}\n  ]\n}\n")
