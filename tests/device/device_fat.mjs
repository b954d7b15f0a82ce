// The FAT library a device uses (FatFs, as the js-fatfs package ships it) as a judge of our images.
//
//   node device_fat.mjs read IMAGE FOLDER [--template TEMPLATE] [--every-code-page]
//       IMAGE is a volume, or a disk whose MBR leads the library to its first FAT partition.
//       Mounts IMAGE, walks every folder with f_opendir/f_readdir, opens every file by its path
//       with f_open and reads it whole, and compares names, kinds, sizes and bytes with FOLDER
//       (plus what the blank TEMPLATE volume already held). Exit 0 when they agree, 1 with one
//       line per difference when they do not, 2 when the image cannot be read at all. With
//       --every-code-page, once in each code page the library can be set to (it forms the short
//       names it looks names up by in it), each line and a count per code page naming it.
//   node device_fat.mjs write IMAGE [--mkdir PATH] [--create PATH HOSTFILE] [--append PATH HOSTFILE]
//                                   [--delete PATH] [--rename FROM TO] ...
//       Changes IMAGE through the library as a device would, the operations in the order given,
//       and saves it. PATHs are inside the volume, without a leading slash.
//
// An image may be shorter than the volume its boot sector declares: sectors past its end read as
// erased flash (0xFF), not as zeros, so nothing that our engine leaves unwritten goes unnoticed.
import { offeredCodePages } from './blank_volume.mjs';
import * as FatFs from 'js-fatfs';
import * as fs from 'node:fs';
import * as path from 'node:path';

const chunkSize = 64 * 1024;
const erasedByte = 0xff;
const blockSize = 64 * 1024;
const cachedBlocks = 512;
// Short names are read in the code page DOS and most tools assume, unless asked for every one.
const defaultCodePage = 437;

const resultNames = Object.fromEntries(
    Object.entries(FatFs).filter(([name, value]) => name.startsWith('FR_') && typeof value === 'number')
        .map(([name, value]) => [value, name]));

class DeviceError extends Error {}

function check(result, what) {
    if (result !== FatFs.FR_OK)
        throw new DeviceError(`${what}: ${resultNames[result] ?? result}`);
}

// The image as the device's flash: what the file holds, then erased sectors up to the declared size.
// Sectors are read from and written to the file in place, so a sparse image of many gigabytes
// costs no more memory than a small one.
class FlashImage {
    constructor(imagePath, writable) {
        this.fd = fs.openSync(imagePath, writable ? 'r+' : 'r');
        this.length = fs.fstatSync(this.fd).size;
        const header = Buffer.alloc(512);
        fs.readSync(this.fd, header, 0, Math.min(512, this.length), 0);
        this.sectorSize = this.length >= 512 ? header.readUInt16LE(11) : 512;
        const total16 = this.length >= 512 ? header.readUInt16LE(19) : 0;
        this.sectorCount = total16 !== 0 ? total16 : (this.length >= 512 ? header.readUInt32LE(32) : 0);
        // Not a volume's boot sector but a partitioned disk's MBR: the library finds the volume itself.
        if (![512, 1024, 2048, 4096].includes(this.sectorSize)) {
            this.sectorSize = 512;
            this.sectorCount = Math.floor(this.length / 512);
        }
        this.blocks = new Map();
    }

    close() {
        fs.closeSync(this.fd);
    }

    initialize() { return 0; }
    status() { return 0; }

    // The file in blocks, the most recently read kept in memory: a device opening each of 2,000
    // files by its path reads the same directory sectors over and over.
    block(index) {
        let bytes = this.blocks.get(index);
        if (bytes) {
            this.blocks.delete(index);
        } else {
            bytes = Buffer.alloc(blockSize, erasedByte);
            const start = index * blockSize;
            if (start < this.length)
                fs.readSync(this.fd, bytes, 0, Math.min(blockSize, this.length - start), start);
            if (this.blocks.size >= cachedBlocks)
                this.blocks.delete(this.blocks.keys().next().value);
        }
        this.blocks.set(index, bytes);
        return bytes;
    }

    read(ff, pdrv, buff, sector, count) {
        const start = sector * this.sectorSize;
        const target = ff.HEAPU8.subarray(buff, buff + count * this.sectorSize);
        for (let done = 0; done < target.length;) {
            const at = start + done;
            const offset = at % blockSize;
            const piece = Math.min(blockSize - offset, target.length - done);
            target.set(this.block(Math.floor(at / blockSize)).subarray(offset, offset + piece), done);
            done += piece;
        }
        return FatFs.RES_OK;
    }

    write(ff, pdrv, buff, sector, count) {
        const start = sector * this.sectorSize;
        const end = start + count * this.sectorSize;
        if (start > this.length) {
            // The flash between the old end and this write stays erased.
            fs.writeSync(this.fd, Buffer.alloc(start - this.length, erasedByte), 0, start - this.length, this.length);
        }
        const source = ff.HEAPU8.subarray(buff, buff + count * this.sectorSize);
        fs.writeSync(this.fd, source, 0, end - start, start);
        this.length = Math.max(this.length, end);
        for (let at = start; at < end;) {
            const index = Math.floor(at / blockSize);
            const offset = at % blockSize;
            const piece = Math.min(blockSize - offset, end - at);
            const cached = this.blocks.get(index);
            if (cached)
                cached.set(source.subarray(at - start, at - start + piece), offset);
            at += piece;
        }
        return FatFs.RES_OK;
    }

    ioctl(ff, pdrv, cmd, buff) {
        switch (cmd) {
        case FatFs.CTRL_SYNC:
            return FatFs.RES_OK;
        case FatFs.GET_SECTOR_COUNT:
            ff.setValue(buff, this.sectorCount, 'i32');
            return FatFs.RES_OK;
        case FatFs.GET_SECTOR_SIZE:
            ff.setValue(buff, this.sectorSize, 'i16');
            return FatFs.RES_OK;
        case FatFs.GET_BLOCK_SIZE:
            ff.setValue(buff, 1, 'i32');
            return FatFs.RES_OK;
        default:
            return FatFs.RES_PARERR;
        }
    }
}

class MountedVolume {
    static async open(imagePath, writable = false, codePage = defaultCodePage) {
        const disk = new FlashImage(imagePath, writable);
        const ff = await FatFs.create({ diskio: disk, codepage: codePage });
        const volume = new MountedVolume(ff, disk);
        check(ff.f_mount(volume.fatfs, '', 1), `mounting ${imagePath}`);
        return volume;
    }

    constructor(ff, disk) {
        this.ff = ff;
        this.disk = disk;
        this.fatfs = ff.malloc(FatFs.sizeof_FATFS);
        this.buffer = ff.malloc(chunkSize);
        this.count = ff.malloc(4);
    }

    unmount() {
        check(this.ff.f_unmount(''), 'unmounting');
        this.disk.close();
    }

    // Every entry below `folder` ('' is the root): relative path -> {kind, size, attributes}.
    list(folder = '', entries = new Map()) {
        const { ff } = this;
        const dir = ff.malloc(FatFs.sizeof_DIR);
        const info = ff.malloc(FatFs.sizeof_FILINFO);
        try {
            check(ff.f_opendir(dir, '/' + folder), `opening the folder /${folder}`);
            const children = [];
            for (;;) {
                check(ff.f_readdir(dir, info), `reading the folder /${folder}`);
                const name = ff.FILINFO_fname(info);
                if (name === '')
                    break;
                const relative = folder === '' ? name : `${folder}/${name}`;
                const isFolder = (ff.FILINFO_fattrib(info) & FatFs.AM_DIR) !== 0;
                entries.set(relative, { kind: isFolder ? 'folder' : 'file', size: ff.FILINFO_fsize(info) });
                if (isFolder)
                    children.push(relative);
            }
            check(ff.f_closedir(dir), `closing the folder /${folder}`);
            for (const child of children)
                this.list(child, entries);
            return entries;
        } finally {
            ff.free(info);
            ff.free(dir);
        }
    }

    // A file's bytes, opened by its path as a device opens it.
    readFile(relative) {
        const { ff } = this;
        const file = ff.malloc(FatFs.sizeof_FIL);
        try {
            check(ff.f_open(file, '/' + relative, FatFs.FA_READ), `opening /${relative}`);
            const pieces = [];
            for (;;) {
                check(ff.f_read(file, this.buffer, chunkSize, this.count), `reading /${relative}`);
                const n = ff.getValue(this.count, 'i32');
                if (n === 0)
                    break;
                pieces.push(Buffer.from(ff.HEAPU8.subarray(this.buffer, this.buffer + n)));
            }
            check(ff.f_close(file), `closing /${relative}`);
            return Buffer.concat(pieces);
        } finally {
            ff.free(file);
        }
    }

    writeFile(relative, bytes, mode) {
        const { ff } = this;
        const file = ff.malloc(FatFs.sizeof_FIL);
        try {
            check(ff.f_open(file, '/' + relative, FatFs.FA_WRITE | mode), `opening /${relative} for writing`);
            for (let offset = 0; offset < bytes.length; offset += chunkSize) {
                const piece = bytes.subarray(offset, offset + chunkSize);
                ff.HEAPU8.set(piece, this.buffer);
                check(ff.f_write(file, this.buffer, piece.length, this.count), `writing /${relative}`);
                if (ff.getValue(this.count, 'i32') !== piece.length)
                    throw new DeviceError(`writing /${relative}: the volume is full`);
            }
            check(ff.f_close(file), `closing /${relative}`);
        } finally {
            ff.free(file);
        }
    }
}

// The host folder in the same form; symbolic links are followed, as the copy follows them.
function hostEntries(root, folder = '', entries = new Map()) {
    for (const name of fs.readdirSync(path.join(root, folder))) {
        const relative = folder === '' ? name : `${folder}/${name}`;
        const status = fs.statSync(path.join(root, relative));
        if (status.isDirectory()) {
            entries.set(relative, { kind: 'folder', size: 0 });
            hostEntries(root, relative, entries);
        } else if (status.isFile()) {
            entries.set(relative, { kind: 'file', size: status.size,
                                    bytes: () => fs.readFileSync(path.join(root, relative)) });
        }
    }
    return entries;
}

async function expectedEntries(folder, templatePath) {
    const expected = new Map();
    if (templatePath) {
        const template = await MountedVolume.open(templatePath);
        for (const [relative, entry] of template.list()) {
            if (entry.kind === 'file') {
                const bytes = template.readFile(relative);
                entry.bytes = () => bytes;
            }
            expected.set(relative, entry);
        }
    }
    for (const [relative, entry] of hostEntries(folder))
        expected.set(relative, entry);
    return expected;
}

function compare(volume, found, expected) {
    const problems = [];
    for (const relative of expected.keys()) {
        if (!found.has(relative))
            problems.push(`missing from the volume: ${relative}`);
    }
    for (const [relative, entry] of found) {
        const wanted = expected.get(relative);
        if (!wanted) {
            problems.push(`in the volume but not in the folder: ${relative}`);
            continue;
        }
        if (wanted.kind !== entry.kind) {
            problems.push(`${relative}: a ${entry.kind} in the volume, a ${wanted.kind} in the folder`);
            continue;
        }
        if (entry.kind !== 'file')
            continue;
        if (entry.size !== wanted.size)
            problems.push(`${relative}: listed with ${entry.size} bytes, ${wanted.size} in the folder`);
        let bytes;
        try {
            bytes = volume.readFile(relative);
        } catch (e) {
            if (!(e instanceof DeviceError))
                throw e;
            problems.push(e.message);
            continue;
        }
        if (!bytes.equals(wanted.bytes()))
            problems.push(`${relative}: opened by its path, it reads ${bytes.length} bytes that differ from the folder's`);
    }
    return problems;
}

async function readCommand(args) {
    const options = { template: null, everyCodePage: false };
    const positional = [];
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '--template')
            options.template = args[++i];
        else if (args[i] === '--every-code-page')
            options.everyCodePage = true;
        else
            positional.push(args[i]);
    }
    if (positional.length !== 2)
        throw new Error('usage: read IMAGE FOLDER [--template TEMPLATE] [--every-code-page]');
    const [imagePath, folder] = positional;
    const expected = await expectedEntries(folder, options.template);
    const codePages = options.everyCodePage ? await offeredCodePages() : [defaultCodePage];
    let found;
    let failed = false;
    for (const codePage of codePages) {
        const volume = await MountedVolume.open(imagePath, false, codePage);
        found = volume.list();
        const problems = compare(volume, found, expected);
        volume.unmount();
        const label = options.everyCodePage ? `code page ${codePage}: ` : '';
        for (const problem of problems)
            console.log(label + problem);
        if (options.everyCodePage)
            console.log(`${label}${problems.length} differences`);
        failed ||= problems.length > 0;
    }
    if (failed)
        return 1;
    const files = [...found.values()].filter((entry) => entry.kind === 'file').length;
    console.log(`the device library reads ${found.size - files} folders and ${files} files as in the folder`);
    return 0;
}

async function writeCommand(args) {
    if (args.length < 1)
        throw new Error('usage: write IMAGE OPERATION...');
    const imagePath = args[0];
    const volume = await MountedVolume.open(imagePath, true);
    const { ff } = volume;
    for (let i = 1; i < args.length;) {
        const operation = args[i++];
        switch (operation) {
        case '--mkdir':
            check(ff.f_mkdir('/' + args[i]), `making the folder /${args[i]}`);
            i += 1;
            break;
        case '--create':
            volume.writeFile(args[i], fs.readFileSync(args[i + 1]), FatFs.FA_CREATE_NEW);
            i += 2;
            break;
        case '--append':
            volume.writeFile(args[i], fs.readFileSync(args[i + 1]), FatFs.FA_OPEN_APPEND);
            i += 2;
            break;
        case '--delete':
            check(ff.f_unlink('/' + args[i]), `deleting /${args[i]}`);
            i += 1;
            break;
        case '--rename':
            check(ff.f_rename('/' + args[i], '/' + args[i + 1]), `renaming /${args[i]} to /${args[i + 1]}`);
            i += 2;
            break;
        default:
            throw new Error(`unknown operation ${operation}`);
        }
    }
    volume.unmount();
    console.log(`the device library changed ${imagePath}`);
    return 0;
}

const commands = { read: readCommand, write: writeCommand };

async function main(argv) {
    const command = commands[argv[0]];
    if (!command) {
        console.error('usage: device_fat.mjs read|write ...');
        return 2;
    }
    try {
        return await command(argv.slice(1));
    } catch (e) {
        console.log(`Error: ${e.message}`);
        return 2;
    }
}

process.exitCode = await main(process.argv.slice(2));
