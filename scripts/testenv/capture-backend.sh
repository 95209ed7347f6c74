#!/bin/sh
# CUPS backend "capture" for tests: writes each job to its own file in the
# folder of the device URI (capture:/folder): job-<id>.out with the data and
# job-<id>.info with the job's title, user, copies and options. The data file
# appears under its final name only when complete.
umask 022
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Job capture (tests)"'
  exit 0
fi
if [ $# -lt 5 ]; then
  echo "Usage: capture job-id user title copies options [file]" >&2
  exit 1
fi
out=${DEVICE_URI#capture:}
case $out in
  /*) ;;
  *) echo "ERROR: capture: bad device URI" >&2; exit 1 ;;
esac
tmp="$out/job-$1.part"
if [ $# -ge 6 ]; then
  cat "$6" >"$tmp" || exit 1
else
  cat >"$tmp" || exit 1
fi
printf 'title=%s\nuser=%s\ncopies=%s\noptions=%s\n' "$3" "$2" "$4" "$5" >"$out/job-$1.info"
mv "$tmp" "$out/job-$1.out"
exit 0
