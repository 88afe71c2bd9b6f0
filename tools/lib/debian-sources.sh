# Sourced by the scripts that fetch from Debian's archive through a private
# apt configuration: the system's apt sources are read, never changed.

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
