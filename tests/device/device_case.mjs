// The device's FAT library as the judge of which names are one name to it.
//
//   node device_case.mjs KEYS
//
// KEYS holds the engine's case rule: one line "CODEPOINT KEY" (hexadecimal) for every code point
// the engine folds to another; every other code point is its own key. The library is asked, on a
// volume it formatted itself, about every pair the rule joins, and every pair it keeps apart that
// Unicode's simple case mapping would join: with one name made, does the library open the other
// for it, and refuse to make it beside it? One line per pair it treats otherwise; exit 0 when
// there is none, 1 when there is, 2 when the check cannot run.
import { BlankVolume, FR_EXIST, FR_OK } from './blank_volume.mjs';
import * as fs from 'node:fs';

// Nothing in the short-name form: the library can only match the long name, as it matches every
// long name that is not already a valid upper-case 8.3 name.
const prefix = '+';

function readKeys(keysPath) {
    const keys = new Map();
    for (const line of fs.readFileSync(keysPath, 'utf8').split('\n')) {
        if (line.trim() === '')
            continue;
        const [codePoint, key] = line.trim().split(/\s+/).map((field) => parseInt(field, 16));
        keys.set(codePoint, key);
    }
    return keys;
}

function unicodeCaseMates(codePoint) {
    const text = String.fromCodePoint(codePoint);
    const mates = [];
    for (const mapped of [text.toUpperCase(), text.toLowerCase()]) {
        const points = [...mapped];
        if (points.length === 1 && points[0] !== text)
            mates.push(points[0].codePointAt(0));
    }
    return mates;
}

function pairsToJudge(keys) {
    const keyOf = (codePoint) => keys.get(codePoint) ?? codePoint;
    const classes = new Map();
    for (const [codePoint, key] of keys) {
        if (!classes.has(key))
            classes.set(key, new Set([key]));
        classes.get(key).add(codePoint);
    }
    const joined = [];
    for (const members of classes.values()) {
        const list = [...members].sort((a, b) => a - b);
        for (let i = 0; i < list.length; ++i) {
            for (let j = i + 1; j < list.length; ++j)
                joined.push([list[i], list[j]]);
        }
    }
    const apart = [];
    const seen = new Set();
    for (let c = 0; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        for (const mate of unicodeCaseMates(c)) {
            const pair = [Math.min(c, mate), Math.max(c, mate)];
            const id = pair.join(' ');
            if (keyOf(c) !== keyOf(mate) && !seen.has(id)) {
                seen.add(id);
                apart.push(pair);
            }
        }
    }
    return { joined, apart };
}

function name(codePoint) {
    return prefix + String.fromCodePoint(codePoint);
}

function show(codePoint) {
    return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')} ${String.fromCodePoint(codePoint)}`;
}

// Whether the library takes `second` for `first` once `first` is made; both ways must agree.
function deviceJoins(volume, first, second) {
    const verdicts = [];
    for (const [made, asked] of [[first, second], [second, first]]) {
        const created = volume.createFile(name(made));
        if (created !== FR_OK)
            throw new Error(`the library refused to make ${show(made)} (${created})`);
        const opened = volume.opens(name(asked));
        const refused = volume.createFile(name(asked)) === FR_EXIST;
        if (!refused)
            volume.remove(name(asked));
        volume.remove(name(made));
        verdicts.push(opened, refused);
    }
    if (verdicts.some((verdict) => verdict !== verdicts[0]))
        throw new Error(`the library treats ${show(first)} and ${show(second)} differently each way`);
    return verdicts[0];
}

async function main(argv) {
    if (argv.length !== 1) {
        console.error('usage: device_case.mjs KEYS');
        return 2;
    }
    const { joined, apart } = pairsToJudge(readKeys(argv[0]));
    const volume = await BlankVolume.create();
    let disagreements = 0;
    for (const [first, second] of joined) {
        if (!deviceJoins(volume, first, second)) {
            console.log(`${show(first)} and ${show(second)}: refused as twins, but the device keeps them apart`);
            ++disagreements;
        }
    }
    for (const [first, second] of apart) {
        if (deviceJoins(volume, first, second)) {
            console.log(`${show(first)} and ${show(second)}: kept apart, but the device opens one for the other`);
            ++disagreements;
        }
    }
    console.log(`the device library judged ${joined.length} pairs the rule joins and ${apart.length} pairs it `
                + `keeps apart that Unicode's case mapping joins: ${disagreements} disagree`);
    return disagreements === 0 ? 0 : 1;
}

try {
    process.exitCode = await main(process.argv.slice(2));
} catch (e) {
    console.log(`Error: ${e.message}`);
    process.exitCode = 2;
}
