# Sourced by the scripts of this folder: phase timing and the compiler cache.

# qor_phase NAME COMMAND...: runs the command and then prints the phase's
# wall time and the CPU time of everything it ran (user + system, of the
# processes it waited for) and the machine's load average, so that a CI log
# shows where the time went and how busy the machine was.
# The line goes to stderr. Returns the command's status.
qor_phase() {
  local name="$1"; shift
  local tick; tick=$(getconf CLK_TCK)
  local before after start end status=0
  read -r -a before < /proc/$$/stat
  start=$(date +%s.%N)
  "$@" || status=$?
  end=$(date +%s.%N)
  read -r -a after < /proc/$$/stat
  local load; read -r load _ < /proc/loadavg
  # Fields 16 and 17: the CPU ticks of waited-for children (user, system).
  local cpu=$(( (after[15] + after[16]) - (before[15] + before[16]) ))
  awk -v n="$name" -v s="$start" -v e="$end" -v c="$cpu" -v t="$tick" -v st="$status" \
      -v l="$load" \
    'BEGIN { w = e - s; printf "phase %s: %dm%02ds wall, %.0f s CPU, load %s at its end%s\n",
             n, w / 60, w % 60, c / t, l, st == 0 ? "" : sprintf(" (exit %d)", st) }' >&2
  return $status
}

# qor_ccache_setup ROOT: when ccache is installed, sets qor_launcher to the
# configure flags that compile through it and sets ccache up for this
# checkout: paths below ROOT are hashed relative to the build folder and the
# build folder itself is not hashed, so that another checkout on the same
# machine (a session's worktree, CI's fresh clone) hits the same objects;
# precompiled headers are cacheable. The cache folder stays ccache's own (or
# $CCACHE_DIR). Without ccache qor_launcher is empty.
qor_ccache_setup() {
  qor_launcher=()
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  qor_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
