#!/usr/bin/env bash
# The public headers compile alone and together, warning-free under strict
# flags, with g++ and clang++: the classic ones (*.h) in every standard from
# C++11 on, the C++ ones (*.hpp) from C++17 on. An application that builds
# with -Werror can include them.
# Usage: PublicHeaderFlags.sh SOURCE_DIR
set -euo pipefail
src=$1
# Every classic header of the public folder.
headers=()
for h in "$src"/include/mirelquorl/*.h; do headers+=("$(basename "$h")"); done
flags=(-fsyntax-only -Wall -Wextra -Werror -pedantic -Wshadow -Wconversion -Wsuggest-override
       -I"$src/include/mirelquorl")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/classic" "$work/modern"
for h in "${headers[@]}"; do echo "#include \"$h\"" > "$work/classic/$h.cpp"; done
for h in "${headers[@]}"; do echo "#include \"$h\""; done > "$work/classic/all.cpp"
# The C++ headers (*.hpp) from C++17 on, alone and with every other header.
modern=()
for h in "$src"/include/mirelquorl/*.hpp; do [ -e "$h" ] && modern+=("$(basename "$h")"); done
for h in "${modern[@]}"; do echo "#include <mirelquorl/$h>" > "$work/modern/$h.cpp"; done
for h in "${headers[@]}" "${modern[@]}"; do echo "#include \"$h\""; done > "$work/modern/all.cpp"
flags+=(-I"$src/include")
compilers=()
for c in g++ clang++; do command -v "$c" > /dev/null && compilers+=("$c"); done
[ ${#compilers[@]} -gt 0 ] || { echo "no C++ compiler found"; exit 1; }
failed=0
for c in "${compilers[@]}"; do
  for std in 11 14 17 20; do
    files=("$work"/classic/*.cpp)
    [ "$std" -ge 17 ] && files+=("$work"/modern/*.cpp)
    for f in "${files[@]}"; do
      if ! out=$("$c" -std=c++$std "${flags[@]}" "$f" 2>&1); then
        echo "FAILED: $c -std=c++$std $(basename "$f" .cpp)"
        echo "$out" | head -20
        failed=1
      fi
    done
  done
done
[ $failed -eq 0 ] && echo "public headers clean with ${compilers[*]} in C++11, 14, 17 and 20 (${modern[*]} in 17 and 20)"
exit $failed
