// Derives which UTF-16 units the device's FAT library takes for the same letter in a long name,
// by asking the library itself (js-fatfs, installed in tests/device), and writes the table the
// engine folds names with.
//
//   (cd tests/device && npm ci)
//   node resources/derive_device_upper_case.mjs fat/DeviceUpperCase.cpp
//
// For every BMP code point c that a long name can hold, a file "+c" is made on a volume the
// library formatted, and the library is asked whether it opens "+d" for every d = c + delta, with
// delta from 1 to 128 and every distance that separates a letter from its upper, lower or title
// case in Unicode (as node's ICU knows it). The '+' has no short-name form, so the library can only
// match the long name, letter by letter, the way it matches every long name. Units it joins form
// one class; the class's upper-case letter (or its lowest unit) is the key all of them fold to.
import { BlankVolume } from '../tests/device/blank_volume.mjs';
import * as fs from 'node:fs';
import { createRequire } from 'node:module';

const prefix = '+';
const nearbyReach = 128;
const refusedInLongNames = new Set([...'"*/:<>?\\|'].map((c) => c.codePointAt(0)));

function isSurrogate(unit) {
    return unit >= 0xd800 && unit <= 0xdfff;
}

function canProbe(unit) {
    return unit >= 0x20 && unit !== 0x7f && !isSurrogate(unit) && !refusedInLongNames.has(unit)
        && unit !== 0x2e && unit !== 0x20   // a dot or blank would be trimmed off the name's end
        && unit !== 0xffff;                 // what pads a long-name piece; the library cannot find it again
}

// The code points Unicode gives as c's upper and lower case, when each is a single one. Title-case
// letters sit within a few units of their upper and lower forms, which the nearby distances cover.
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

function probeDistances() {
    const distances = new Set();
    for (let delta = 1; delta <= nearbyReach; ++delta)
        distances.add(delta);
    for (let c = 0; c <= 0xffff; ++c) {
        if (isSurrogate(c))
            continue;
        for (const mate of unicodeCaseMates(c)) {
            if (mate <= 0xffff)
                distances.add(Math.abs(mate - c));
        }
    }
    return [...distances].sort((a, b) => a - b);
}

class Classes {
    constructor() { this.parent = new Map(); }

    find(unit) {
        let root = unit;
        while (this.parent.has(root) && this.parent.get(root) !== root)
            root = this.parent.get(root);
        return root;
    }

    join(a, b) {
        for (const unit of [a, b]) {
            if (!this.parent.has(unit))
                this.parent.set(unit, unit);
        }
        const ra = this.find(a);
        const rb = this.find(b);
        this.parent.set(Math.max(ra, rb), Math.min(ra, rb));
    }

    groups() {
        const groups = new Map();
        for (const unit of this.parent.keys()) {
            const root = this.find(unit);
            if (!groups.has(root))
                groups.set(root, []);
            groups.get(root).push(unit);
        }
        return [...groups.values()].map((members) => members.sort((a, b) => a - b));
    }
}

// The letter a class folds to: its lowest member that is an upper-case letter, else its lowest.
function keyOf(members) {
    const isUpper = (unit) => {
        const text = String.fromCharCode(unit);
        return text.toUpperCase() === text && text.toLowerCase() !== text;
    };
    return members.find(isUpper) ?? members[0];
}

async function joinedUnits(distances) {
    const volume = await BlankVolume.create();
    const classes = new Classes();
    let probes = 0;
    for (let c = 0; c <= 0xffff; ++c) {
        if (!canProbe(c))
            continue;
        const name = prefix + String.fromCharCode(c);
        const created = volume.createFile(name);
        if (created !== 0)
            throw new Error(`the library refused to create U+${hex(c)} (${created})`);
        for (const delta of distances) {
            const d = c + delta;
            if (d > 0xffff)
                break;
            if (!canProbe(d))
                continue;
            ++probes;
            if (volume.opens(prefix + String.fromCharCode(d)))
                classes.join(c, d);
        }
        volume.remove(name);
    }
    return { classes, probes };
}

// Letters beyond the BMP are stored as surrogate pairs; the table can only fold them if the
// library leaves them alone, so the derivation stops if it does not.
async function checkSupplementaryLettersStayApart() {
    const volume = await BlankVolume.create();
    let pairs = 0;
    for (let c = 0x10000; c <= 0x10ffff; ++c) {
        for (const mate of unicodeCaseMates(c)) {
            const name = prefix + String.fromCodePoint(c);
            volume.createFile(name);
            ++pairs;
            if (volume.opens(prefix + String.fromCodePoint(mate)))
                throw new Error(`the library joins U+${hex(c)} and U+${hex(mate)}, beyond what a per-unit table folds`);
            volume.remove(name);
        }
    }
    return pairs;
}

function hex(unit) {
    return unit.toString(16).toUpperCase().padStart(4, '0');
}

function libraryVersion() {
    const require = createRequire(new URL('../tests/device/package.json', import.meta.url));
    return require('js-fatfs/package.json').version;
}

function cppSource(folds, summary) {
    const rows = [];
    for (let i = 0; i < folds.length; i += 4)
        rows.push('    ' + folds.slice(i, i + 4).map(([from, to]) => `{0x${hex(from)}, 0x${hex(to)}}`).join(', ') + ',');
    return `// Generated by resources/derive_device_upper_case.mjs from the behaviour of the device's FAT
// library (js-fatfs ${libraryVersion()}); run it again rather than editing this file.
// ${summary}
#include "DeviceUpperCase.h"

#include <algorithm>
#include <iterator>

namespace fat {

namespace {

struct Fold
{
    char16_t from;
    char16_t to;
};

// Every unit the library takes for another, with the unit its class folds to, by \`from\`.
constexpr Fold folds[] = {
${rows.join('\n')}
};

} // namespace

char16_t deviceUpperCase(char16_t unit)
{
    const auto found = std::lower_bound(std::begin(folds), std::end(folds), unit,
                                        [](const Fold &fold, char16_t value) { return fold.from < value; });
    return found != std::end(folds) && found->from == unit ? found->to : unit;
}

} // namespace fat
`;
}

async function main(outputPath) {
    if (!outputPath)
        throw new Error('usage: derive_device_upper_case.mjs OUTPUT.cpp');
    const distances = probeDistances();
    const { classes, probes } = await joinedUnits(distances);
    const supplementaryPairs = await checkSupplementaryLettersStayApart();
    const folds = [];
    const groups = classes.groups().filter((members) => members.length > 1);
    for (const members of groups) {
        const key = keyOf(members);
        for (const unit of members) {
            if (unit !== key)
                folds.push([unit, key]);
        }
    }
    folds.sort((a, b) => a[0] - b[0]);
    const summary = `${probes} probes at ${distances.length} distances: ${groups.length} classes, `
        + `${folds.length} units folded; ${supplementaryPairs} letter pairs beyond the BMP kept apart.`;
    fs.writeFileSync(outputPath, cppSource(folds, summary));
    console.log(summary);
}

await main(process.argv[2]);
