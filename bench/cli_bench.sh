#!/bin/sh
# The command line's batches against a bare office conversion, figures on standard output:
# notices per second, processor time per notice (the program and its offices together) and
# the peak memory of the program (its processes) and of its offices.
# Usage: bench/cli_bench.sh [path to brindlemark] [notices] [runs]
#        (default: build/src/app/brindlemark 1000 3; the reference converts 100 files)
set -eu
exe="${1:-$(dirname "$0")/../build/src/app/brindlemark}"
count="${2:-1000}"
runs="${3:-3}"
ref_count=100
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export BENCH_TIMES="$work/times"
unset DISPLAY WAYLAND_DISPLAY

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The resident memory of a process tree in kB: "program offices", the program's own
# processes (brindlemark) apart from the offices and whatever else they start.
tree_rss() {
    ps -e -o pid=,ppid=,rss=,comm= | awk -v root="$1" '
        { parent[$1] = $2; rss[$1] = $3; name[$1] = $4 }
        END {
            for (p in parent) {
                if (p == root && name[p] == "sh") continue # the timing shell below
                q = p
                while (q != "" && q != root && q != 0 && q != 1) q = parent[q]
                if (q != root) continue
                if (name[p] == "brindlemark") own += rss[p]; else other += rss[p]
            }
            print own + 0, other + 0
        }'
}

# Runs a command, prints its wall time; the peaks of its process tree go to $work/peak as
# "program offices" in kB, the processor time of the tree (every process it waited for:
# the offices too) to $work/cpu in seconds.
timed() {
    start=$(now)
    sh -c '"$@" >/dev/null 2>&1; times >"$BENCH_TIMES"' sh "$@" &
    pid=$!
    peak_own=0; peak_other=0; peak_all=0
    while kill -0 "$pid" 2>/dev/null; do
        set -- $(tree_rss "$pid")
        [ "$1" -gt "$peak_own" ] && peak_own=$1
        [ "$2" -gt "$peak_other" ] && peak_other=$2
        [ $(($1 + $2)) -gt "$peak_all" ] && peak_all=$(($1 + $2))
        sleep 0.2
    done
    wait "$pid" || echo "command failed" >&2
    end=$(now)
    echo "$peak_own $peak_other $peak_all" >"$work/peak"
    # The second line of `times`: the children's user and system time, "1m2.5s 0m0.3s".
    sed -n 2p "$BENCH_TIMES" | tr 'ms' '  ' | awk '{ printf "%.2f\n", $1 * 60 + $2 + $3 * 60 + $4 }' >"$work/cpu"
    seconds "$start" "$end"
}

echo "EmployeeName,Manager,Department,Infraction,Improvement,Consequences,JobTitle,CurrentDate,EmployeeID" >"$work/rows.csv"
i=1
while [ "$i" -le "$count" ]; do
    echo "Employee $i,\"Manager, $i\",Sales,\"Late on day $i\",Be early,Dismissal,Clerk,01/02/2025,E$i" >>"$work/rows.csv"
    i=$((i + 1))
done

# The reference: one office converting already-filled notices.
mkdir -p "$work/filled" "$work/ref"
"$exe" fill --output "$work/one.doc" --set EmployeeName=Employee --set Manager="Manager, 1" \
    --set Infraction="Late" >/dev/null 2>&1
i=1
while [ "$i" -le "$ref_count" ]; do
    cp "$work/one.doc" "$work/filled/$(printf %03d "$i").doc"
    i=$((i + 1))
done

# Both as on a machine where each has run before: the office's profile exists (the
# program keeps its own between runs). Then three runs of each, taken in turn; medians.
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
    --outdir "$work/warm" "$work/one.doc" >/dev/null 2>&1
head -n 5 "$work/rows.csv" >"$work/warm.csv"
"$exe" fill --data "$work/warm.csv" --output "$work/warm" --format pdf >/dev/null 2>&1
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/ref.t"; : >"$work/pdf.t"; : >"$work/doc.t"; : >"$work/pdf.c"; : >"$work/doc.c"
run=1
while [ "$run" -le "$runs" ]; do
    rm -rf "$work/ref" "$work/pdf" "$work/doc"; mkdir -p "$work/ref"
    timed soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
        --outdir "$work/ref" "$work/filled"/*.doc >>"$work/ref.t"; echo >>"$work/ref.t"
    ref_peak=$(cat "$work/peak")
    timed "$exe" fill --data "$work/rows.csv" --output "$work/pdf" --format pdf >>"$work/pdf.t"; echo >>"$work/pdf.t"
    pdf_peak=$(cat "$work/peak"); cat "$work/cpu" >>"$work/pdf.c"
    timed "$exe" fill --data "$work/rows.csv" --output "$work/doc" --format doc >>"$work/doc.t"; echo >>"$work/doc.t"
    doc_peak=$(cat "$work/peak"); cat "$work/cpu" >>"$work/doc.c"
    run=$((run + 1))
done
ref=$(median <"$work/ref.t"); pdf=$(median <"$work/pdf.t"); doc=$(median <"$work/doc.t")
pdf_cpu=$(median <"$work/pdf.c"); doc_cpu=$(median <"$work/doc.c")
echo "runs (s): soffice $(tr '\n' ' ' <"$work/ref.t")| pdf $(tr '\n' ' ' <"$work/pdf.t")| doc $(tr '\n' ' ' <"$work/doc.t")"

# "own offices all" peaks in MB.
mb() { echo "$1" | awk '{ printf "program %.0f MB, offices %.0f MB, together %.0f MB", $1 / 1024, $2 / 1024, $3 / 1024 }'; }
echo "cores: $(nproc)"
echo "soffice --convert-to pdf, $ref_count filled notices: ${ref} s (median), peak $(mb "$ref_peak") ($(ls "$work/ref" | wc -l) files)"
awk -v n="$ref_count" -v t="$ref" 'BEGIN { printf "  soffice: %.1f files per second\n", n / t }'
echo "brindlemark fill --format pdf, $count rows: ${pdf} s (median), peak $(mb "$pdf_peak") ($(ls "$work/pdf" | wc -l) files)"
awk -v n="$count" -v t="$pdf" -v c="$pdf_cpu" \
    'BEGIN { printf "  pdf: %.1f notices per second (target 45), %.1f ms processor time per notice (target 44)\n", n / t, 1000 * c / n }'
echo "brindlemark fill --format doc, $count rows: ${doc} s (median), peak $(mb "$doc_peak") ($(ls "$work/doc" | wc -l) files)"
awk -v n="$count" -v t="$doc" -v c="$doc_cpu" \
    'BEGIN { printf "  doc: %.1f notices per second, %.1f ms processor time per notice\n", n / t, 1000 * c / n }'
