// A small FAT16 volume in memory, formatted by the device's FAT library itself, for asking the
// library how it treats names: which names open an entry, which creations it refuses.
import * as FatFs from 'js-fatfs';

const sectorSize = 512;
const sectorCount = 8192;   // 4 MiB: FAT16 with the library's own layout
const workSize = 4096;
// Short names are read in the code page DOS and most tools assume, unless asked for another.
const defaultCodePage = 437;
const shortNameLength = 11;
const entrySize = 32;
const volumeAttribute = 0x08;   // the label's, and part of every long-name piece's
const deletedMark = 0xe5;
const firstPartitionStart = 0x1c6;

class MemoryDisk {
    constructor() { this.bytes = Buffer.alloc(sectorCount * sectorSize); }

    initialize() { return 0; }
    status() { return 0; }

    read(ff, pdrv, buff, sector, count) {
        ff.HEAPU8.set(this.bytes.subarray(sector * sectorSize, (sector + count) * sectorSize), buff);
        return FatFs.RES_OK;
    }

    write(ff, pdrv, buff, sector, count) {
        this.bytes.set(ff.HEAPU8.subarray(buff, buff + count * sectorSize), sector * sectorSize);
        return FatFs.RES_OK;
    }

    ioctl(ff, pdrv, cmd, buff) {
        switch (cmd) {
        case FatFs.CTRL_SYNC:
            return FatFs.RES_OK;
        case FatFs.GET_SECTOR_COUNT:
            ff.setValue(buff, sectorCount, 'i32');
            return FatFs.RES_OK;
        case FatFs.GET_SECTOR_SIZE:
            ff.setValue(buff, sectorSize, 'i16');
            return FatFs.RES_OK;
        case FatFs.GET_BLOCK_SIZE:
            ff.setValue(buff, 1, 'i32');
            return FatFs.RES_OK;
        default:
            return FatFs.RES_PARERR;
        }
    }
}

export class BlankVolume {
    static async create(codePage = defaultCodePage) {
        const disk = new MemoryDisk();
        const ff = await FatFs.create({ diskio: disk, codepage: codePage });
        const work = ff.malloc(workSize);
        const formatted = ff.f_mkfs('', { fmt: FatFs.FM_FAT, n_fat: 2, align: 0, n_root: 512, au_size: 0 },
                                    work, workSize);
        ff.free(work);
        if (formatted !== FatFs.FR_OK)
            throw new Error(`the library could not format a volume (${formatted})`);
        const volume = new BlankVolume(ff, disk);
        const mounted = ff.f_mount(volume.fatfs, '', 1);
        if (mounted !== FatFs.FR_OK)
            throw new Error(`the library could not mount its own volume (${mounted})`);
        return volume;
    }

    constructor(ff, disk) {
        this.ff = ff;
        this.disk = disk;
        this.fatfs = ff.malloc(FatFs.sizeof_FATFS);
        this.file = ff.malloc(FatFs.sizeof_FIL);
        this.info = ff.malloc(FatFs.sizeof_FILINFO);
    }

    // FR_OK, FR_EXIST when the library finds an entry it takes for this name, or another refusal.
    createFile(name) {
        const result = this.ff.f_open(this.file, '/' + name, FatFs.FA_WRITE | FatFs.FA_CREATE_NEW);
        if (result === FatFs.FR_OK)
            this.ff.f_close(this.file);
        return result;
    }

    // Whether the library opens an entry for this name.
    opens(name) {
        return this.ff.f_stat('/' + name, this.info) === FatFs.FR_OK;
    }

    // The 11 bytes of the short entry the library wrote for the one file in the root, read off the
    // disk: what it forms for a name, before any numeric tail, unless the name lost characters.
    onlyShortName() {
        const disk = this.disk.bytes;
        const bytes = disk.subarray(disk.readUInt32LE(firstPartitionStart) * sectorSize);   // past the library's MBR
        const reserved = bytes.readUInt16LE(14);
        const rootStart = (reserved + bytes[16] * bytes.readUInt16LE(22)) * sectorSize;
        const rootEnd = rootStart + bytes.readUInt16LE(17) * entrySize;
        for (let at = rootStart; at < rootEnd; at += entrySize) {
            if (bytes[at] === 0)
                break;
            if (bytes[at] !== deletedMark && (bytes[at + 11] & volumeAttribute) === 0)
                return Buffer.from(bytes.subarray(at, at + shortNameLength));
        }
        throw new Error('the root holds no short entry');
    }

    remove(name) {
        const result = this.ff.f_unlink('/' + name);
        if (result !== FatFs.FR_OK)
            throw new Error(`the library could not delete /${name} (${result})`);
    }
}

// Every code page the library can be set to, asked of the library itself; 0 is its setting when
// none is chosen, in which it converts no character beyond ASCII into a short name.
export async function offeredCodePages() {
    const ff = await FatFs.create({ diskio: new MemoryDisk() });
    const offered = [];
    for (let codePage = 0; codePage <= 0xffff; ++codePage) {
        if (ff._f_setcp(codePage) === FatFs.FR_OK)
            offered.push(codePage);
    }
    return offered;
}

export const FR_OK = FatFs.FR_OK;
export const FR_EXIST = FatFs.FR_EXIST;
