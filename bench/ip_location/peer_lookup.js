// Peer side of the IP location benchmark: looks every address up with the lib-qqwry reader and
// prints "address<TAB>location" with the same placeholder and join rules as ip-location.
// usage: node peer_lookup.js NPM_DIR DATABASE ADDRESSES OUTPUT MODE
// MODE "memory": the reader's fast mode, the whole file read into memory once;
// MODE "file": its default mode, which opens the file and reads what it needs at each lookup.
'use strict';
const fs = require('fs');
const path = require('path');

const [npmDir, database, addressesFile, outputFile, mode] = process.argv.slice(2);
const libqqwry = require(path.join(npmDir, 'node_modules', 'lib-qqwry'));

const UNKNOWN_AREA = 'CZ88.NET';

function trimBlanks(text) {
    return text.replace(/^[ \u3000]+|[ \u3000]+$/g, '');
}

function join(country, area) {
    if (trimBlanks(area).toUpperCase() === UNKNOWN_AREA) area = '';
    if (area === '' || country === area) return country;
    if (country === '') return area;
    return country + ' ' + area;
}

const addresses = fs.readFileSync(addressesFile, 'utf8').split('\n').filter((a) => a !== '');
const started = process.hrtime.bigint();
const qqwry = libqqwry(mode === 'memory', database);
const loaded = process.hrtime.bigint();
const lines = new Array(addresses.length);
for (let i = 0; i < addresses.length; i++) {
    const found = qqwry.searchIP(addresses[i]);
    lines[i] = addresses[i] + '\t' + join(found.Country, found.Area);
}
const done = process.hrtime.bigint();
fs.writeFileSync(outputFile, lines.join('\n') + '\n');
// Seconds spent loading the database and in the lookup loop, for the report.
process.stderr.write(
    JSON.stringify({load_s: Number(loaded - started) / 1e9, loop_s: Number(done - loaded) / 1e9}) + '\n');
