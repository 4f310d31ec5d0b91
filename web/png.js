// PNG files as zpx-convert writes them: 4 bits a dot with the picture's 16
// colours as the palette (components 0..15 scaled by 17), the comment as an
// uncompressed iTXt chunk "Comment", every row unfiltered, the dots deflated
// by the zip library the page carries (fflate).
"use strict";

const zpxPng = (() => {
    const crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
    }

    function crc32(bytes) {
        let c = 0xffffffff;
        for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    }

    // One chunk: length, type, data, CRC of type and data.
    function chunk(type, data) {
        const out = new Uint8Array(12 + data.length);
        const view = new DataView(out.buffer);
        view.setUint32(0, data.length);
        for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
        out.set(data, 8);
        view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
        return out;
    }

    function concat(parts) {
        const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        let at = 0;
        for (const p of parts) {
            out.set(p, at);
            at += p.length;
        }
        return out;
    }

    // dots: width x height colour indices (0..15), rows top first;
    // colours: 16 [red, green, blue] of 0..15; comment: a string, "" for none.
    function encode(width, height, dots, colours, comment) {
        const header = new Uint8Array(13);
        const view = new DataView(header.buffer);
        view.setUint32(0, width);
        view.setUint32(4, height);
        header[8] = 4; // bit depth
        header[9] = 3; // colour type: palette
        const palette = new Uint8Array(48);
        colours.forEach((rgb, i) => rgb.forEach((c, j) => (palette[i * 3 + j] = c * 17)));

        const rowBytes = 1 + ((width + 1) >> 1);
        const raw = new Uint8Array(rowBytes * height);
        for (let y = 0; y < height; y++) {
            const row = y * rowBytes + 1; // after the filter byte, 0: none
            const from = y * width;
            for (let x = 0; x < width; x++) raw[row + (x >> 1)] |= (dots[from + x] & 15) << (x & 1 ? 0 : 4);
        }

        const parts = [
            Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a),
            chunk("IHDR", header),
            chunk("PLTE", palette),
        ];
        if (comment) {
            // keyword, NUL, not compressed, method 0, no language tag, no translated keyword
            const text = new TextEncoder().encode(comment);
            parts.push(chunk("iTXt", concat([new TextEncoder().encode("Comment"), Uint8Array.of(0, 0, 0, 0, 0), text])));
        }
        parts.push(chunk("IDAT", fflate.zlibSync(raw, { level: 9 })));
        parts.push(chunk("IEND", new Uint8Array(0)));
        return concat(parts);
    }

    return { encode, crc32 };
})();
