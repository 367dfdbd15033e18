#!/usr/bin/env python3
"""Writes a C++ source defining a function that returns files' bytes, concatenated in the order
given, as a std::string_view.

usage: embed_text.py OUTPUT QUALIFIED_FUNCTION INPUT [INPUT ...]
"""
import sys


def main() -> int:
    output, qualified = sys.argv[1:3]
    sources = sys.argv[3:]
    data = b"".join(open(source, "rb").read() for source in sources)
    source = " + ".join(s.rsplit("/", 1)[-1] for s in sources)
    namespace, _, function = qualified.rpartition("::")
    rows = []
    for start in range(0, len(data), 16):
        rows.append("    " + ", ".join(str(b) for b in data[start:start + 16]) + ",")
    body = "\n".join(rows) if rows else "    0,"
    text = f"""// Generated from {source}; do not edit.
#include <string_view>

namespace {namespace} {{
namespace {{
constexpr unsigned char kBytes[] = {{
{body}
}};
}}  // namespace

std::string_view {function}() {{ return {{reinterpret_cast<const char*>(kBytes), {len(data)}}}; }}

}}  // namespace {namespace}
"""
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
