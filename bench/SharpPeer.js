// The "sharp" peer of bench/compare: sharp, the Node front end of libvips, in one process. For
// every line of a pairs file (index, path, name, width, height; tab-separated) it does what the
// other peers do: fit inside width x height keeping the aspect, centre on black at exactly that
// size, save as JPEG at quality 85 into OUT/index/. WORKERS pictures are in flight at once.
//
//   node SharpPeer.js SHARP_FOLDER PAIRS OUT [WORKERS]
//
// SHARP_FOLDER is where bench/compare installed sharp from the npm registry; it is not part of
// the program.
'use strict';

const fs = require('fs');
const path = require('path');

const [sharpFolder, pairsFile, outDir, workersArg] = process.argv.slice(2);

if (!sharpFolder || !pairsFile || !outDir) {
    console.error('usage: node SharpPeer.js SHARP_FOLDER PAIRS OUT [WORKERS]');
    process.exit(2);
}

const sharp = require(path.join(path.resolve(sharpFolder), 'node_modules', 'sharp'));

// As with the libvips-lib peer: nothing carries over between pairs, and each picture is worked
// on by one thread, so the workers are all that runs.
sharp.cache(false);
sharp.concurrency(1);

const pairs = [];
for (const line of fs.readFileSync(pairsFile, 'utf8').split('\n')) {
    if (line === '')
        continue;
    const [index, file, , width, height] = line.split('\t');
    if (!(+width > 0 && +height > 0)) {
        console.error(`SharpPeer: cannot read the pairs in ${pairsFile}`);
        process.exit(2);
    }
    pairs.push({ index, file, width: +width, height: +height });
}

const workers = Math.max(1, parseInt(workersArg, 10) || 2);
let next = 0;
let failures = 0;

async function work() {
    // A shared counter rather than fixed shares, as in the libvips-lib peer.
    while (next < pairs.length) {
        const pair = pairs[next++];
        const folder = path.join(outDir, pair.index);
        const target = path.join(folder, path.parse(pair.file).name + '.jpg');
        try {
            fs.mkdirSync(folder, { recursive: true });
            await sharp(pair.file)
                .resize(pair.width, pair.height, { fit: 'contain', position: 'centre', background: { r: 0, g: 0, b: 0, alpha: 1 } })
                .jpeg({ quality: 85 })
                .toFile(target);
        } catch (error) {
            ++failures;
            console.error(`SharpPeer: ${pair.file} -> ${target}: ${error.message}`);
        }
    }
}

Promise.all(Array.from({ length: workers }, work)).then(() => process.exit(failures > 0 ? 1 : 0));
