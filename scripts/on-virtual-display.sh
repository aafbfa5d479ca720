#!/usr/bin/env bash
# Runs a command on an X server of its own and exits with the command's status:
#
#   scripts/on-virtual-display.sh <command> [arguments...]
#
# The server (Xvfb, 1280 x 1024 at 24 bits) takes a free display from :100 on (a program that finds
# no DISPLAY set, such as the test host of a test without a window, connects to :0 where a server
# answers and dies with it), says when it takes connections (-displayfd), listens on no TCP port and
# writes no file of ours. It is ended and waited for when the command ends, however this script ends;
# if the script is killed, the kernel ends the server (setpriv --pdeathsig). xvfb-run, used before,
# ended its server only after removing its folder below /tmp; when that failed, it exited with 5 in
# place of the command's status and left the server running.
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 <command> [arguments...]" >&2
    exit 2
fi

server=""
end_server() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
}
trap end_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

ends_with_us=()
if setpriv --pdeathsig TERM true 2>/dev/null; then
    ends_with_us=(setpriv --pdeathsig TERM)
fi
# The display's number comes on the coprocess's standard output once the server takes connections,
# and the output ends without it when the display was taken meanwhile: the next is tried. The
# server's messages go nowhere, as xvfb-run's did.
display=""
number=$((100 + $$ % 20000))
for _ in $(seq 1 64); do
    coproc XSERVER { exec ${ends_with_us[@]+"${ends_with_us[@]}"} Xvfb ":$number" -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null; }
    server=$XSERVER_PID
    if read -r -t 60 -u "${XSERVER[0]}" display && [ -n "$display" ]; then
        break
    fi
    end_server
    server=""
    display=""
    number=$((100 + (number - 99) % 20000))
done
if [ -z "$display" ]; then
    echo "$0: Xvfb took no connections on any of 64 displays from :$((100 + $$ % 20000)) on" >&2
    exit 1
fi
# The server reads nothing: the command gets no end of its input.
server_input=${XSERVER[1]}
exec {server_input}>&-

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
