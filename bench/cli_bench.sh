#!/bin/sh
# The command line's batches against a bare office conversion, figures on standard output.
# Usage: bench/cli_bench.sh [path to brindlemark] [notices]   (default: build/src/app/brindlemark 100)
set -eu
exe="${1:-$(dirname "$0")/../build/src/app/brindlemark}"
count="${2:-100}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
unset DISPLAY WAYLAND_DISPLAY

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The total resident memory of a process and all its descendants, in kB.
tree_rss() {
    ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
        { parent[$1] = $2; rss[$1] = $3 }
        END {
            for (p in parent) {
                q = p
                while (q != "" && q != root && q != 0 && q != 1) q = parent[q]
                if (q == root) total += rss[p]
            }
            print total + 0
        }'
}

# Runs a command, prints its wall time; the peak memory of its process tree goes to $work/peak.
timed() {
    start=$(now)
    "$@" >/dev/null 2>&1 &
    pid=$!
    peak=0
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(tree_rss "$pid")
        [ "$rss" -gt "$peak" ] && peak=$rss
        sleep 0.2
    done
    wait "$pid" || echo "command failed: $*" >&2
    end=$(now)
    echo "$peak" >"$work/peak"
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
while [ "$i" -le "$count" ]; do
    cp "$work/one.doc" "$work/filled/$(printf %03d "$i").doc"
    i=$((i + 1))
done

# Both as on a machine where each has run before: the office's profile exists (the
# program keeps its own between runs). Then three runs of each, taken in turn; medians.
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
    --outdir "$work/warm" "$work/one.doc" >/dev/null 2>&1
head -n 5 "$work/rows.csv" >"$work/warm.csv"
"$exe" fill --data "$work/warm.csv" --output "$work/warm" --format pdf >/dev/null 2>&1
median() { sort -n | sed -n 2p; }
: >"$work/ref.t"; : >"$work/pdf.t"; : >"$work/doc.t"
for run in 1 2 3; do
    rm -rf "$work/ref" "$work/pdf" "$work/doc"; mkdir -p "$work/ref"
    timed soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
        --outdir "$work/ref" "$work/filled"/*.doc >>"$work/ref.t"; echo >>"$work/ref.t"
    ref_peak=$(cat "$work/peak")
    timed "$exe" fill --data "$work/rows.csv" --output "$work/pdf" --format pdf >>"$work/pdf.t"; echo >>"$work/pdf.t"
    pdf_peak=$(cat "$work/peak")
    timed "$exe" fill --data "$work/rows.csv" --output "$work/doc" --format doc >>"$work/doc.t"; echo >>"$work/doc.t"
    doc_peak=$(cat "$work/peak")
done
ref=$(median <"$work/ref.t"); pdf=$(median <"$work/pdf.t"); doc=$(median <"$work/doc.t")
echo "runs (s): soffice $(tr '\n' ' ' <"$work/ref.t")| pdf $(tr '\n' ' ' <"$work/pdf.t")| doc $(tr '\n' ' ' <"$work/doc.t")"

echo "cores: $(nproc)"
echo "soffice --convert-to pdf, $count filled notices: ${ref} s (median), peak ${ref_peak} kB ($(ls "$work/ref" | wc -l) files)"
echo "brindlemark fill --format pdf, $count rows:      ${pdf} s (median), peak ${pdf_peak} kB ($(ls "$work/pdf" | wc -l) files)"
awk -v a="$pdf" -v b="$ref" 'BEGIN { printf "ratio pdf / soffice: %.2f (target at most 0.80)\n", a / b }'
echo "brindlemark fill --format doc, $count rows:      ${doc} s (median), peak ${doc_peak} kB ($(ls "$work/doc" | wc -l) files)"
awk -v n="$count" -v t="$doc" 'BEGIN { printf "doc: %.1f notices per second\n", n / t }'
