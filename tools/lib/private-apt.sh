# Sourced by the scripts that fetch from Debian's archive through a private
# apt configuration: the system's apt sources are read, never changed.

# Sets apt_opts, the options that make apt-get and apt-cache use only the
# configuration kept in DIR: DIR/sources.list (the caller writes it), its
# lists and its download cache.
private_apt() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  apt_opts=(
    -o "Dir::Etc::SourceList=$dir/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$dir/lists"
    -o "Dir::Cache=$dir/cache"
    -o "APT::Sandbox::User=root"
  )
}

# Refreshes the lists of the private configuration in DIR at most once a
# day; fails when the refresh does (DIR/update.log tells why), and an offline
# machine keeps the lists it has.
refresh_private_lists() {
  local dir=$1 stamp="$1/lists/.updated"
  if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440 2>/dev/null)" ]; then
    apt-get "${apt_opts[@]}" -qq update >"$dir/update.log" 2>&1 || return 1
    touch "$stamp"
  fi
}

# Prints "URI SUITE" for each of the distribution's own suites that the
# system's apt sources name (the one-line and the deb822 formats), e.g. the
# main archive's suite and its -updates and -security suites.
debian_sources() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" {
             i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
             print $i, $(i + 1)
           }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'function flush() {
             if (types ~ /(^| )deb( |$)/ && enabled != "no")
               for (u in uris) for (s in suites) print uris[u], suites[s]
             types = ""; enabled = ""; delete uris; delete suites
           }
           /^[ \t]*#/ { next }
           /^[ \t]*$/ { flush(); next }
           {
             key = tolower($1); sub(/:$/, "", key)
             if (key == "types")   { types = ""; for (i = 2; i <= NF; i++) types = types " " $i; types = types " " }
             if (key == "enabled") enabled = tolower($2)
             if (key == "uris")    for (i = 2; i <= NF; i++) uris[i] = $i
             if (key == "suites")  for (i = 2; i <= NF; i++) suites[i] = $i
           }
           END { flush() }' "$f"
    done
  } | awk -v cn="$codename" 'cn == "" || $2 == cn || index($2, cn "-") == 1' | sort -u
}

# The URI of the distribution's main archive: the one serving its release
# suite itself (not -updates or -security).
debian_archive_uri() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  debian_sources | awk -v cn="$codename" '$2 == cn { print $1; exit }'
}
