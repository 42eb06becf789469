#!/usr/bin/env bash
# A game that returns from main right after StopSession (or unloads the library and then returns)
# loses none of its views: the built library with the development client script, against a fresh
# development ad server on the library's session server address. The records of the game's views
# must be committed to the cache or stored already, and the game's next session must send them,
# once.
#
# usage: stop_then_exit.sh SERVER WITH_SERVER GAME LIBRARY WORK_DIR [EMULATOR...]
#   WITH_SERVER: tests/install/with_dev_server.sh; EMULATOR: the command that runs GAME (Wine).
set -euo pipefail

server=$1 with_server=$2 game=$3 library=$4 work=$5
shift 5
emulator=("$@")
if [[ -z "$server" || ! -x "$server" ]]; then
    echo "stop_then_exit: skipped: no corvane-server of a native build"
    exit 0
fi

rm -rf "$work"
mkdir -p "$work/game" "$work/Download"
data="$work/server-data"
"$server" init "$data" >/dev/null
export CORVANE_REGISTRY_PATH="$work/registry.db"

# The game's own form of a path: Wine's for a Windows game.
game_path() {
    if ((${#emulator[@]})); then "${emulator[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; else echo "$1"; fi
}

play() {
    local how=$1 status=0
    bash "$with_server" "$server" "$data" "$work/server-$how.log" -- \
        "${emulator[@]}" "$game" "$(game_path "$library")" "$how" "$(game_path "$work/game")" \
        >"$work/game-$how.log" 2>&1 || status=$?
    if ((status != 0)); then
        echo "stop_then_exit: the game ($how) ended with $status:" >&2
        cat "$work/game-$how.log" >&2
        exit 1
    fi
}

stored() { "$server" report "$data" | sed -n 's/^impressions \([0-9]*\), .*/\1/p'; }

# The record ids in the cache's impression files, and those the server stored.
ids_in_cache() { cat "$work/Download/ads/"*.imp 2>/dev/null | sed -n 's/^id=\([^&]*\)&.*/\1/p'; }
ids_stored() { sqlite3 -readonly "$data/server.db" 'SELECT id FROM impressions'; }

# An upload cut by the exit may leave a file whose records the server stored already.
kept_ids() { (ids_in_cache; ids_stored) | sort -u | wc -l; }

# Two cells in view for 1.5 s each time: at least one record each.
kept=0
for how in stop-then-return stop-then-unload; do
    play "$how"
    echo "stop_then_exit: after $how: $(ids_in_cache | wc -l) records in the cache, $(stored) stored"
    if (($(kept_ids) < kept + 2)); then
        echo "stop_then_exit: only $(($(kept_ids) - kept)) records of the game's views were kept" >&2
        exit 1
    fi
    kept=$(kept_ids)
done

play send-waiting
echo "stop_then_exit: after the next session: $(ids_in_cache | wc -l) records in the cache, $(stored) stored"
if (($(stored) != kept || $(ids_in_cache | wc -l) != 0)); then
    echo "stop_then_exit: the next session stored $(stored) of $kept records" >&2
    exit 1
fi
echo "stop_then_exit: passed"
