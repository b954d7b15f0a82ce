# Sourced by the build scripts: when ccache is installed, the development and test builds compile
# through it, so a second checkout or a later run on the same machine reuses what was compiled.
# Paths are taken relative to the checkout, so two clones share their objects. The Debian package
# build never goes through here: its two builds must each compile everything for the comparison
# of their packages to mean anything.
compiler_cache_options=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  compiler_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
