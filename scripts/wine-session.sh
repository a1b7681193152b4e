# Sourced by the scripts that run the Windows build under Wine: a fresh
# prefix (a service left registered by an earlier run would change the
# results), one server, and on request an X display for windows.
#   wine_session_start [--display]   then   wine_session_stop
# Needs: root, WINE, and with --display: Xvfb, xdotool.

wine_session_start() {
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/pinlamp-wine-XXXXXX)
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wine_xvfb_pid=""
  if [[ "${1:-}" == "--display" ]]; then
    local number
    for number in $(seq 90 140); do
      [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
      Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      wine_xvfb_pid=$!
      export DISPLAY=":$number"
      local tries
      for tries in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && break
        kill -0 "$wine_xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      xdotool getdisplaygeometry >/dev/null 2>&1 && break
      wine_xvfb_pid=""
      unset DISPLAY
    done
    [[ -n "$wine_xvfb_pid" ]] || { echo "wine-session: no X display" >&2; return 1; }
  fi
  # A persistent server, or every program waits for the server to exit.
  wineserver -p
  wine wineboot --init >/dev/null 2>&1
  # The first boot of a prefix leaves two service managers running, and
  # calls then alternate between them: boot once more on a fresh server,
  # which keeps one. Booting here also keeps Wine's daemons off the tests'
  # output, which ctest would otherwise wait on for ever.
  wineserver -k
  wineserver -p
  wine wineboot >/dev/null 2>&1
  wine_session_settings
}

# Settings of the session that every prefix gets (the guest for Wine's
# 32-bit side too: scripts/wine32-guest/session.sh).
wine_session_settings() {
  # A program that crashes ends, failing its test, rather than waiting for
  # ever in Wine's debugger.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
    >/dev/null 2>&1
  # Windows' default colours where Wine's theme differs: the lamps use the
  # hot-track colour, which Wine paints light grey. Headings in Times New
  # Roman get the free face with its metrics.
  wine reg add 'HKCU\Control Panel\Colors' /v HotTrackingColor /d '0 102 204' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' \
    /d 'Liberation Serif' /f >/dev/null 2>&1
}

# Pixels per inch for the programs started afterwards.
wine_session_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

wine_session_stop() {
  wineserver -k 2>/dev/null || true
  if [[ -n "${wine_xvfb_pid:-}" ]]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
    wine_xvfb_pid=""
  fi
  [[ -n "${WINEPREFIX:-}" && "$WINEPREFIX" == /tmp/pinlamp-wine-* ]] && rm -rf "$WINEPREFIX"
  return 0
}
