#!/usr/bin/env bash
# Reads the journals a test run's programs wrote (tests/support/CaseLedger.h): ctest counts a
# program whose cases all ran in one process as one entry, passed with skipped cases in it, and a
# case that crashed or hung takes the cases after it along.
#   report-cases.sh <title> <journal folder>
#       One line per case that did not simply pass: skipped, disabled, failed, a case its program
#       ended in (hung past the limit per case, or crashed or killed), and every case a run of a
#       program never started, neither its first process nor those that ran what it left.
#   report-cases.sh --left <journal folder>
#       "<run> <program> <case>:<case>..." for each run with cases that never started, for a fresh
#       process to run them (AURELITH_RESUMES=<run>, AURELITH_RUN_ONLY=<cases>). A run is named
#       after the journal of its first process.
set -euo pipefail

mode=report
if [ "$1" = "--left" ]; then
    mode=left
    folder="$2"
else
    title="$1"
    folder="$2"
fi

shopt -s nullglob
journals=("$folder"/*.journal)
if [ "${#journals[@]}" -eq 0 ]; then
    [ "$mode" = left ] || echo "-- $title: no case journals in $folder"
    exit 0
fi

lines="$(awk -v mode="$mode" '
    function report(text) { if (mode == "report") print text }
    function endJournal() {
        if (program == "" || finished)
            return
        if (last != "" && !(last in ended)) {
            if (overran == last)
                report("hung: " last " (" program "): over the time limit per case")
            else
                report("crashed or killed: " last " (" program "): the program ended during this case (a fatal signal, an exit, or ctest'"'"'s time limit)")
        } else {
            report("crashed or killed: " program ": the program ended outside its cases")
        }
    }
    FNR == 1 {
        endJournal()
        program = ""; last = ""; overran = ""; finished = 0; resumed = 0
        delete ended
        run = FILENAME
        sub(/.*\//, "", run)
    }
    $1 == "program"  { program = $2 }
    $1 == "resumes"  { run = $2; resumed = 1 }
    # What a run was to do is what its first process planned.
    $1 == "planned" && !resumed {
        if (!(run in known)) {
            known[run] = 1
            runs[++runCount] = run
            programOf[run] = program
        }
        plan[run, ++planCount[run]] = $2
    }
    $1 == "disabled" { report("disabled: " $2 " (" program ")") }
    $1 == "started"  { started[run, $2] = 1; last = $2 }
    $1 == "skipped"  { report("skipped: " $2 " (" program ")") }
    $1 == "failed"   { report("failed: " $2 " (" program ")") }
    $1 == "ended"    { ended[$2] = 1 }
    $1 == "overran"  { overran = $2 }
    $1 == "finished" { finished = 1 }
    END {
        endJournal()
        for (r = 1; r <= runCount; ++r) {
            run = runs[r]
            left = ""
            for (i = 1; i <= planCount[run]; ++i) {
                if ((run, plan[run, i]) in started)
                    continue
                left = left (left == "" ? "" : ":") plan[run, i]
                report("not run: " plan[run, i] " (" programOf[run] "): no process of its program reached it")
            }
            if (mode == "left" && left != "")
                print run " " programOf[run] " " left
        }
    }' "${journals[@]}")"

if [ "$mode" = left ]; then
    [ -z "$lines" ] || printf '%s\n' "$lines"
    exit 0
fi
cases="$(cat "${journals[@]}" | grep -c '^started ' || true)"
if [ -z "$lines" ]; then
    echo "-- $title: $cases cases run in ${#journals[@]} processes, each to its end, none skipped"
else
    echo "-- $title: $cases cases run in ${#journals[@]} processes; these did not simply pass:"
    printf '%s\n' "$lines"
fi
