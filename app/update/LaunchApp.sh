#!/bin/sh
# Starts a newly installed Torkwin once the running one has ended.
#   LaunchApp.sh <new executable> [<what's-new file>]
# The update wizard starts this script just before the program exits,
# giving the program's process id in TORKWIN_PARENT_PID. It waits (up to
# 30 s) for that process to end, shows the what's-new
# file with the desktop's viewer when one was installed, and starts the
# new executable from its own folder.
new_exe=${1:-}
whats_new=${2:-}
[ -n "$new_exe" ] || { echo "usage: $0 <new executable> [<what's-new file>]" >&2; exit 2; }
[ -f "$new_exe" ] || { echo "LaunchApp: $new_exe not found" >&2; exit 1; }

parent=${TORKWIN_PARENT_PID:-}
i=0
while [ -n "$parent" ] && [ "$i" -lt 60 ] && kill -0 "$parent" 2>/dev/null; do
    sleep 0.5
    i=$((i + 1))
done

if [ -n "$whats_new" ] && [ -f "$whats_new" ] && command -v xdg-open >/dev/null 2>&1; then
    xdg-open "$whats_new" >/dev/null 2>&1 &
fi

# A file copied from a download may have lost its executable bit.
[ -x "$new_exe" ] || chmod u+x "$new_exe" 2>/dev/null
cd "$(dirname -- "$new_exe")" || exit 1
exec "$new_exe"
