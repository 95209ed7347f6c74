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
#
# start and restart return once the scheduler answers IPP requests and every
# queue is there and accepting jobs. Whatever fails is said on stderr (with
# the end of the scheduler's log) and the exit status is 1; a scheduler
# started by the failed command is stopped again.
set -Eeuo pipefail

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

launched=""  # the pid of the scheduler this run started
failing=""

# Ends the script with a message on stderr and the end of the scheduler's
# log; a scheduler this run started is stopped, so that none is left behind.
fail() {
  echo "cupsd.sh $cmd: $*" >&2
  local log
  for log in "$dir/log/error_log" "$dir/log/stdout"; do
    if [[ -s $log ]]; then
      echo "cupsd.sh: end of $log:" >&2
      tail -n 20 "$log" >&2 || true
    fi
  done
  if [[ -n $launched && -z $failing ]]; then
    failing=1
    stop
  fi
  exit 1
}

# Any other command that fails under set -e says so too.
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed (status $?)"' ERR

# Whether the process PID runs (a zombie does not).
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }  # the state follows the command name
  [[ ${stat%% *} != Z ]]
}

# Whether PID is a live scheduler of DIR. The one this run started is, from
# its fork on (until its exec it still bears this script's command line);
# any other must bear DIR's configuration on its command line: the pid file
# outlives a killed scheduler, a dead one's number may go to another process,
# and a zombie has no command line.
ours() {
  local pid=$1 cmdline
  if [[ $pid == "$launched" ]]; then
    running "$pid"
    return
  fi
  cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || return 1
  [[ $cmdline == *" -c $dir/cupsd.conf "* ]]
}

# Waits up to TENTHS tenths of a second for the scheduler PID to end.
ended() {
  local pid=$1 tenths=$2 i
  for ((i = 0; i < tenths; i++)); do
    ours "$pid" || return 0
    sleep 0.1
  done
  ! ours "$pid"
}

stop() {
  local pidfile=$dir/cupsd.pid
  [[ -f $pidfile ]] || return 0
  local pid
  pid=$(<"$pidfile")
  if ours "$pid"; then
    kill "$pid" 2>/dev/null || true
    if ! ended "$pid" 50; then
      # It may not have saved its queues and jobs.
      echo "cupsd.sh $cmd: cupsd (pid $pid) did not end within 5 s of SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      ended "$pid" 50 || fail "cupsd (pid $pid) is still running after SIGKILL"
    fi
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
  [[ -x $sbin ]] || fail "$sbin missing (scripts/deps/printing.txt)"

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
  local pid=$!
  launched=$pid
  echo "$pid" >"$dir/cupsd.pid"

  export CUPS_SERVER=$dir/cups.sock CUPS_SERVERROOT=$dir/client HOME=$dir/client
  unset LPDEST PRINTER
  answering "$pid"
}

# Waits until the scheduler PID answers an IPP request (Get-Jobs), for 30 s
# at most. The socket file proves nothing: a killed scheduler leaves its own
# behind until the next one replaces it, and "lpstat -r" exits 0 whether or
# not anything listens there.
answering() {
  local pid=$1 deadline=$((SECONDS + 30)) answer
  while :; do
    if answer=$(timeout 10 lpstat -o 2>&1); then return 0; fi
    ours "$pid" || fail "cupsd (pid $pid) ended before it answered (lpstat: ${answer:-no answer})"
    ((SECONDS < deadline)) || fail "cupsd (pid $pid) did not answer within 30 s (lpstat: ${answer:-no answer})"
    sleep 0.1
  done
}

# lpadmin with these arguments. Its warnings (printer drivers and raw queues
# are deprecated) are expected and dropped; when it fails, all it said is
# reported.
admin() {
  local said status=0
  said=$(lpadmin "$@" 2>&1) || status=$?
  ((status == 0)) || fail "lpadmin $* failed (status $status): ${said:-no message}"
}

# Each queue is there and accepting jobs.
check_queues() {
  local queue said
  for queue in "$@"; do
    said=$(LC_ALL=C lpstat -a "$queue" 2>&1) || fail "queue $queue missing after lpadmin: $said"
    [[ $said == "$queue accepting requests"* ]] || fail "queue $queue does not accept jobs: $said"
  done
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
  local queues=(VntOffice AlphaRaw "$long_a" "$long_b")
  admin -p VntOffice -E -v "$uri" -P "$here/vnt-office.ppd" -D "Office printer" -L "Test room"
  admin -p AlphaRaw -E -v "$uri" -D "Raw queue"
  admin -p "$long_a" -E -v "$uri"
  admin -p "$long_b" -E -v "$uri"
  if [[ -n $resolutions ]]; then
    local xy
    for xy in 1200x600 60x72 60x60; do
      local x=${xy%x*} y=${xy#*x} name
      if [[ $x == "$y" ]]; then name=VntRes$x; else name=VntRes$xy; fi
      resolution_ppd "$x" "$y" >"$dir/ppd-$name.ppd"
      admin -p "$name" -E -v "$uri" -P "$dir/ppd-$name.ppd" -D "Office printer at $x x $y dpi"
      queues+=("$name")
    done
  fi
  [[ -n $no_default ]] || admin -d VntOffice
  check_queues "${queues[@]}"
  if [[ -z $no_default ]]; then
    local default
    default=$(LC_ALL=C lpstat -d 2>&1) || fail "no default queue: $default"
    [[ $default == "system default destination: VntOffice" ]] || fail "VntOffice is not the default queue: $default"
  fi

  echo "CUPS_SERVER=$CUPS_SERVER"
  echo "CUPS_SERVERROOT=$CUPS_SERVERROOT"
  echo "VNT_CUPS_JOBS=$dir/jobs"
  echo "VNT_CUPSD_PID=$(<"$dir/cupsd.pid")"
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
  [[ -f $dir/cupsd.conf ]] || fail "no scheduler was started in $dir"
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
