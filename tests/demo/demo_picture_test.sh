#!/usr/bin/env bash
# The demo's picture of its views, from a short run on fresh data: a well-formed SVG whose views
# counted viewable, cell by cell, are the viewable impressions of the demo's summary, and whose
# stored figures are the summary's and the server's own rows.
#
# usage: demo_picture_test.sh BUILD_DIR WORK_DIR
set -uo pipefail

build=$1 work=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
output=$(bash "$root/demo/run_demo.sh" "$build" --work "$work" --fresh --seconds 5 2>&1)
status=$?
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
((status == 0)) || fail "the demo exited with $status"

picture=$(sed -n 's/^demo: picture //p' <<<"$output")
[[ -n "$picture" && -f "$picture" ]] || { echo "$output"; fail "no picture named on a 'demo: picture' line"; exit 1; }
xmllint --noout "$picture" || fail "$picture is not well-formed XML"
[[ $(xmllint --xpath 'local-name(/*)' "$picture") == svg ]] || fail "$picture is not an SVG"

# count XPATH: the number of nodes the expression finds in the picture.
count() { xmllint --xpath "count($1)" "$picture"; }
cell_attribute() { xmllint --xpath "string(//*[local-name()='g'][@data-cell='$1']/@$2)" "$picture"; }

declare -A stored_rows
while IFS='|' read -r cell viewable; do stored_rows[$cell]=$viewable; done \
    < <(sqlite3 -readonly "$work/server-data/server.db" 'SELECT cell, sum(viewable) FROM impressions GROUP BY cell')

rows=0
# summary: <id> <name> <content> <expected> <stored> (<all views>)
while read -r _ id _ _ expected stored _; do
    rows=$((rows + 1))
    drawn=$(count "//*[local-name()='rect'][@data-cell='$id'][@class='view viewable']")
    ((drawn == expected)) || fail "cell $id: $drawn views drawn viewable, the summary expects $expected"
    [[ $(cell_attribute "$id" data-expected-viewable) == "$expected" ]] || fail "cell $id: the picture's expected figure"
    [[ $(cell_attribute "$id" data-stored-viewable) == "$stored" ]] || fail "cell $id: the picture's stored figure"
    ((${stored_rows[$id]:-0} == stored)) || fail "cell $id: the server's rows hold ${stored_rows[$id]:-0} viewable, the summary $stored"
    dots=$(count "//*[local-name()='circle'][@data-cell='$id'][@class='stored viewable']")
    ((dots == ${stored_rows[$id]:-0})) || fail "cell $id: $dots views marked stored as viewable, the server's rows hold ${stored_rows[$id]:-0}"
done < <(grep -E '^summary: [0-9]+ [^ ]+ +[^ ]+ +[0-9]+ +-?[0-9]+ \(' <<<"$output")
((rows == $(count "//*[local-name()='g'][@class='cell']"))) || fail "the picture's rows are not the summary's $rows"
((rows > 0)) || fail "no summary rows"
total=$(sed -n 's/^summary: .*viewable impressions expected \([0-9]*\),.*/\1/p' <<<"$output")
(($(count "//*[local-name()='rect'][@class='view viewable']") == total && total > 0)) ||
    fail "the picture's viewable views are not the summary's $total"

((failures == 0)) || echo "$output"
((failures == 0))
