# Folders the benchmarks copy, sourced by both scripts.

make_small() {   # $1 folder: 3,000 small files in 120 folders
  for d in $(seq -w 1 120); do
    mkdir -p "$1/folder $d"
    for f in $(seq -w 1 25); do
      head -c $(( (10#$f * 97) % 4000 + 1 )) /dev/urandom > "$1/folder $d/small file $f.bin"
    done
  done
}

make_large() {   # $1 folder, $2 count, $3 MiB each
  mkdir -p "$1"
  for n in $(seq -w 1 "$2"); do
    head -c $(( $3 * 1024 * 1024 )) /dev/urandom > "$1/large file $n.bin"
  done
}

make_efi() {   # $1 folder: an EFI system partition's shape, three large files and 300 small ones in 30 folders
  mkdir -p "$1"
  local n=0 size
  for size in 40 60 80; do
    n=$(( n + 1 ))
    head -c $(( size * 1024 * 1024 )) /dev/urandom > "$1/large image $n.efi"
  done
  for d in $(seq -w 1 30); do
    mkdir -p "$1/EFI/vendor $d"
    for f in $(seq -w 1 10); do
      head -c $(( (10#$f * 613 + 10#$d * 97) % 30000 + 1 )) /dev/urandom > "$1/EFI/vendor $d/driver $f.efi"
    done
  done
}

make_crowded() {   # $1 folder: 2,000 long names in one folder, below the root (which holds only 512)
  mkdir -p "$1/crowded"
  for n in $(seq -w 1 2000); do
    printf '%s\n' "$n" > "$1/crowded/a long file name, number $n of a crowded folder.txt"
  done
}
