# Sourced by the scripts that take no arguments, first thing: --help prints the usage text given,
# any other argument is refused on one line with exit 2, before the script installs or builds.
#
#   no_arguments <script's file name> <usage text> "$@"
no_arguments() {
    local name=$1 usage=$2
    shift 2
    case ${1-} in
        "") ;;
        --help | -h) printf '%s\n' "$usage"; exit 0 ;;
        *) echo "$name: unknown argument '$1' (see bash scripts/$name --help)" >&2; exit 2 ;;
    esac
}
