// PNG for the page's test. decodePng: a PNG decoded for comparison, apart
// from the browser and the page: its size, its dots as RGBA, its palette
// and its text chunks; enough of PNG for what zpx-convert and the page
// write: 8-bit true colour (with or without alpha), palette images of 1 to
// 8 bits a dot, every filter type, no interlacing.
import { deflateSync, inflateSync } from "node:zlib";

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function decodePng(bytes) {
    const data = Buffer.from(bytes);
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (!signature.every((b, i) => data[i] === b)) throw new Error("not a PNG");
    let width = 0, height = 0, depth = 0, type = 0, interlace = 0;
    let palette = null;
    const idat = [];
    const texts = {};
    for (let at = 8; at < data.length; ) {
        const length = data.readUInt32BE(at);
        const kind = data.toString("latin1", at + 4, at + 8);
        const body = data.subarray(at + 8, at + 8 + length);
        at += 12 + length;
        if (kind === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            depth = body[8];
            type = body[9];
            interlace = body[12];
        } else if (kind === "PLTE") {
            palette = [];
            for (let i = 0; i + 2 < body.length; i += 3) palette.push([body[i], body[i + 1], body[i + 2]]);
        } else if (kind === "IDAT") {
            idat.push(body);
        } else if (kind === "tEXt") {
            const nul = body.indexOf(0);
            texts[body.toString("latin1", 0, nul)] = body.toString("latin1", nul + 1);
        } else if (kind === "iTXt") {
            const nul = body.indexOf(0);
            const keyword = body.toString("latin1", 0, nul);
            if (body[nul + 1] !== 0) throw new Error("compressed iTXt");
            const language = body.indexOf(0, nul + 3);
            const translated = body.indexOf(0, language + 1);
            texts[keyword] = body.toString("utf8", translated + 1);
        } else if (kind === "IEND") {
            break;
        }
    }
    if (interlace) throw new Error("interlaced PNG");
    const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
    const bitsPerDot = channels * depth;
    const bytesPerDot = Math.max(1, bitsPerDot >> 3);
    const rowBytes = (width * bitsPerDot + 7) >> 3;
    const raw = inflateSync(Buffer.concat(idat));
    if (raw.length < (rowBytes + 1) * height) throw new Error("IDAT too short");
    const rows = Buffer.alloc(rowBytes * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (rowBytes + 1)];
        const from = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
        const row = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
        const above = y ? rows.subarray((y - 1) * rowBytes, y * rowBytes) : Buffer.alloc(rowBytes);
        for (let i = 0; i < rowBytes; i++) {
            const a = i >= bytesPerDot ? row[i - bytesPerDot] : 0;
            const b = above[i];
            const c = i >= bytesPerDot ? above[i - bytesPerDot] : 0;
            const x = from[i];
            row[i] = [x, x + a, x + b, x + ((a + b) >> 1), x + paeth(a, b, c)][filter] & 0xff;
        }
    }
    const rgba = new Uint8Array(width * height * 4);
    const indices = type === 3 ? new Uint8Array(width * height) : null;
    for (let y = 0; y < height; y++) {
        const row = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
        for (let x = 0; x < width; x++) {
            const out = (y * width + x) * 4;
            if (type === 3) {
                const bit = x * depth;
                const index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
                indices[y * width + x] = index;
                const [r, g, b] = palette[index];
                rgba.set([r, g, b, 255], out);
            } else if (type === 2 || type === 6) {
                if (depth !== 8) throw new Error("16-bit PNG");
                const i = x * channels;
                rgba.set([row[i], row[i + 1], row[i + 2], type === 6 ? row[i + 3] : 255], out);
            } else {
                throw new Error("grey PNG");
            }
        }
    }
    return { width, height, depth, type, palette, indices, rgba, texts };
}

// A PNG of 8 bits a dot with the palette given (up to 256 [red, green,
// blue] of 0..255): the pictures of more than 16 colours that zpx-convert
// turns into MAG and Pi files of 256 colours.
export function encodePalettePng(width, height, palette, indices) {
    const crcTable = Array.from({ length: 256 }, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const chunk = (type, data) => {
        const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
        let c = 0xffffffff;
        for (const b of body) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
        const out = Buffer.alloc(body.length + 8);
        out.writeUInt32BE(data.length, 0);
        body.copy(out, 4);
        out.writeUInt32BE((c ^ 0xffffffff) >>> 0, body.length + 4);
        return out;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bits a dot
    header[9] = 3; // palette
    const raw = Buffer.alloc((width + 1) * height);
    for (let y = 0; y < height; y++) raw.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("PLTE", Buffer.from(palette.flat())),
        chunk("IDAT", deflateSync(raw)),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}
