#!/usr/bin/env bash
# A private CUPS scheduler for tests.
#
#   cupsd.sh start DIR [--no-default] [--short-timeouts] [--resolutions]
#                                       starts cupsd in the empty folder DIR and
#                                       makes the test queues; prints the
#                                       environment lines that reach it;
#                                       --short-timeouts cuts the scheduler's
#                                       request and multiple-operation
#                                       timeouts to 2 seconds (long-open jobs);
#                                       --resolutions adds the queues of other
#                                       resolutions (below)
#   cupsd.sh stop DIR                   stops the cupsd started in DIR (by pid)
#   cupsd.sh restart DIR [--no-default] [--resolutions]
#                                       starts cupsd again in DIR after a stop
#                                       or a kill (its configuration and jobs
#                                       as the scheduler left them on disk);
#                                       makes again any test queue it lost and
#                                       prints the environment lines
#
# Everything lives in DIR: configuration, spool, logs, the socket (DIR/cups.sock)
# and the jobs the capture backend writes (DIR/jobs/job-<id>.out, with the
# job's title, user, copies and options in job-<id>.info). Clients reach it
# with CUPS_SERVER=DIR/cups.sock and CUPS_SERVERROOT=DIR/client (an empty
# client configuration, so the host's client.conf and lpoptions stay out).
#
# Queues:
#   VntOffice    test-owned PPD: 50 page sizes, five trays, duplex, colour,
#                300/600/1200 dpi (the default printer unless --no-default)
#   AlphaRaw     raw queue, no PPD
#   VntQueue...A / VntQueue...B  names of 90 characters, equal in their first 79
# With --resolutions also, on the office PPD with another default resolution
# (and 600 dpi beside it, so a job names the one it is made for):
#   VntRes1200x600  1200 x 600 dpi
#   VntRes60x72     60 x 72 dpi
#   VntRes60        60 dpi
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
dir=${2:-}
if [[ -z $cmd || -z $dir ]]; then
  echo "usage: cupsd.sh start|stop|restart DIR [--no-default] [--short-timeouts] [--resolutions]" >&2
  exit 2
fi
dir=$(cd "$dir" && pwd)

long_prefix=VntQueueWithAVeryLongNameThatIsMuchLongerThanTheSeventyNineCharactersOfTheDeviceF
long_a=${long_prefix}ieldAlpha
long_b=${long_prefix}ieldBravo

stop() {
  local pidfile=$dir/cupsd.pid
  [[ -f $pidfile ]] || return 0
  local pid
  pid=$(cat "$pidfile")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

start() {
  local no_default="" short_timeouts="" resolutions=""
  for option in "$@"; do
    case $option in
      --no-default) no_default=1 ;;
      --short-timeouts) short_timeouts=1 ;;
      --resolutions) resolutions=1 ;;
      "") ;;
      *) echo "cupsd.sh: unknown option $option" >&2; exit 2 ;;
    esac
  done
  local sbin=/usr/sbin/cupsd
  [[ -x $sbin ]] || { echo "cupsd.sh: $sbin missing (scripts/deps/printing.txt)" >&2; exit 1; }

  local user group
  if [[ $(id -u) -eq 0 ]]; then
    # As root cupsd runs filters as an unprivileged user; lp must be able to
    # walk into DIR to read the spool files.
    user=lp
    group=lp
    chmod 0755 "$dir"
  else
    user=$(id -un)
    group=$(id -gn)
  fi

  mkdir -p "$dir"/{spool/temp,cache,state,log,ppd,client,jobs,bin/backend}
  chmod 0777 "$dir/jobs"
  for sub in filter cgi-bin daemon notifier monitor driver; do
    [[ -e /usr/lib/cups/$sub ]] && ln -sfn "/usr/lib/cups/$sub" "$dir/bin/$sub"
  done
  # Backends running with mode 0700 run as the scheduler's own user.
  install -m 0700 "$here/capture-backend.sh" "$dir/bin/backend/capture"

  cat >"$dir/cups-files.conf" <<CONF
User $user
Group $group
SystemGroup $(id -gn)
ServerRoot $dir
ServerBin $dir/bin
StateDir $dir/state
CacheDir $dir/cache
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/temp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
CONF

  cat >"$dir/cupsd.conf" <<CONF
LogLevel warn
MaxLogSize 0
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  if [[ -n $short_timeouts ]]; then
    printf 'Timeout 2\nMultipleOperationTimeout 2\n' >>"$dir/cupsd.conf"
  fi
  : >"$dir/client/client.conf"

  launch
  make_queues "$no_default" "$resolutions"
}

# Runs cupsd on the configuration in DIR and waits until it answers.
launch() {
  local sbin=/usr/sbin/cupsd
  # The scheduler must not see the caller's client settings.
  env -u CUPS_SERVER -u CUPS_SERVERROOT -u LPDEST -u PRINTER \
    "$sbin" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >>"$dir/log/stdout" 2>&1 &
  echo $! >"$dir/cupsd.pid"

  export CUPS_SERVER=$dir/cups.sock CUPS_SERVERROOT=$dir/client HOME=$dir/client
  unset LPDEST PRINTER
  local ready=""
  for _ in $(seq 100); do
    if [[ -S $dir/cups.sock ]] && lpstat -r >/dev/null 2>&1; then ready=1; break; fi
    if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [[ -z $ready ]]; then
    echo "cupsd.sh: cupsd did not start; log:" >&2
    cat "$dir/log/error_log" "$dir/log/stdout" >&2 2>/dev/null || true
    stop
    exit 1
  fi
}

# The office PPD whose default resolution is X x Y dpi, with 600 dpi beside it.
resolution_ppd() {
  local x=$1 y=$2 choice
  if [[ $x == "$y" ]]; then choice=${x}dpi; else choice=${x}x${y}dpi; fi
  sed -e '/^\*Resolution /d' \
    -e "s|^\\*DefaultResolution: .*|*DefaultResolution: $choice\\n*Resolution $choice/$x x $y DPI: \"<</HWResolution[$x $y]>>setpagedevice\"\\n*Resolution 600dpi/600 DPI: \"<</HWResolution[600 600]>>setpagedevice\"|" \
    "$here/vnt-office.ppd"
}

# Makes the test queues (again: lpadmin keeps a queue that exists) and prints
# the environment lines.
make_queues() {
  local no_default=$1 resolutions=${2:-}
  local uri=capture:$dir/jobs
  # Driver and raw-queue warnings of lpadmin are expected.
  lpadmin -p VntOffice -E -v "$uri" -P "$here/vnt-office.ppd" -D "Office printer" -L "Test room" 2>/dev/null
  lpadmin -p AlphaRaw -E -v "$uri" -D "Raw queue" 2>/dev/null
  lpadmin -p "$long_a" -E -v "$uri" 2>/dev/null
  lpadmin -p "$long_b" -E -v "$uri" 2>/dev/null
  if [[ -n $resolutions ]]; then
    local xy
    for xy in 1200x600 60x72 60x60; do
      local x=${xy%x*} y=${xy#*x} name
      if [[ $x == "$y" ]]; then name=VntRes$x; else name=VntRes$xy; fi
      resolution_ppd "$x" "$y" >"$dir/ppd-$name.ppd"
      lpadmin -p "$name" -E -v "$uri" -P "$dir/ppd-$name.ppd" -D "Office printer at $x x $y dpi" 2>/dev/null
    done
  fi
  [[ -n $no_default ]] || lpadmin -d VntOffice 2>/dev/null

  echo "CUPS_SERVER=$CUPS_SERVER"
  echo "CUPS_SERVERROOT=$CUPS_SERVERROOT"
  echo "VNT_CUPS_JOBS=$dir/jobs"
  echo "VNT_CUPSD_PID=$(cat "$dir/cupsd.pid")"
}

restart() {
  local no_default="" resolutions=""
  for option in "$@"; do
    case $option in
      --no-default) no_default=1 ;;
      --resolutions) resolutions=1 ;;
      "") ;;
      *) echo "cupsd.sh: unknown option $option" >&2; exit 2 ;;
    esac
  done
  [[ -f $dir/cupsd.conf ]] || { echo "cupsd.sh: no scheduler was started in $dir" >&2; exit 1; }
  stop
  launch
  make_queues "$no_default" "$resolutions"
}

case $cmd in
  start) shift 2; start "$@" ;;
  stop) stop ;;
  restart) shift 2; restart "$@" ;;
  *) echo "cupsd.sh: unknown command $cmd" >&2; exit 2 ;;
esac
