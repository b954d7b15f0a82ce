#pragma once

namespace disk {

// The two partition tables a disk image can have.
enum class TableKind { Gpt, Mbr };

inline const char *tableName(TableKind kind)
{
    return kind == TableKind::Gpt ? "GPT" : "MBR";
}

} // namespace disk
