#pragma once

namespace disk {

// The two partition tables a disk image can have; tableDriver() gives what each one is.
enum class TableKind { Gpt, Mbr };

} // namespace disk
