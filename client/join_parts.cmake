# cmake -DOUTPUT=<file> -DPARTS_DIR=<dir> -DFIRST=<file> -DPARTS=<a;b;...> -DLAST=<file>
#       -P join_parts.cmake
# Each part becomes a module registered in package.preload under its file's name, written to
# <dir>/client/<name>.lua to be compiled as a chunk of its own (so that its errors name the part's
# file and line). The registration opens on the part's first line and closes after its last, so
# its lines keep their numbers. OUTPUT gets FIRST, the registered parts and LAST as one source.
file(READ "${FIRST}" joined)
foreach(whole IN ITEMS "${FIRST}" "${LAST}")
    get_filename_component(name "${whole}" NAME)
    configure_file("${whole}" "${PARTS_DIR}/client/${name}" COPYONLY)
endforeach()
foreach(part IN LISTS PARTS)
    get_filename_component(name "${part}" NAME_WE)
    file(READ "${part}" text)
    set(module "package.preload[\"${name}\"] = function(...) ${text}\nend\n")
    file(WRITE "${PARTS_DIR}/client/${name}.lua.new" "${module}")
    file(RENAME "${PARTS_DIR}/client/${name}.lua.new" "${PARTS_DIR}/client/${name}.lua")
    string(APPEND joined "${module}")
endforeach()
file(READ "${LAST}" text)
string(APPEND joined "${text}")
file(WRITE "${OUTPUT}.new" "${joined}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
