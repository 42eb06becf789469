# cmake -DOUTPUT=<file> -DPARTS=<a;b;...> -P join_parts.cmake: writes the parts one after another.
set(joined "")
foreach(part IN LISTS PARTS)
    file(READ "${part}" text)
    string(APPEND joined "${text}")
endforeach()
file(WRITE "${OUTPUT}.new" "${joined}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
