// The page in a real browser: headless Chromium (puppeteer-core) opens the
// built page from a server of the test's own on 127.0.0.1, is given
// pictures that zpx and zpx-convert make, and shows, describes and writes
// them as zpx-convert does.
//
//   node tests/web/page_test.mjs BUILD_DIR WEB_BUILD_DIR   (scripts/test_web.sh runs it)
//
// ZPX_WEB_SCREENSHOT=FILE also writes a screenshot of the page with a
// picture shown; ZPX_WEB_KEEP=1 keeps the pictures and the downloads;
// CHROMIUM names the browser (default: chromium on PATH).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { fileURLToPath } from "node:url";
import { decodePng, encodePalettePng } from "./png_dots.mjs";

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = path.resolve(process.argv[2] || path.join(source, "build"));
const webBuild = path.resolve(process.argv[3] || path.join(source, "build-web"));
const pageDir = path.join(webBuild, "page");
const require = createRequire(path.join(webBuild, "test-npm", "package.json"));
const puppeteer = require("puppeteer-core");
const fflate = require("fflate");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "zpx-web-test-"));
const pictures = path.join(work, "pictures");
const expected = path.join(work, "expected");
const downloads = path.join(work, "downloads");
for (const dir of [pictures, expected, downloads]) fs.mkdirSync(dir);

// The programs run as a user without a name (the system then signs its
// files with its own stand-in, as the page does) on a machine of their own.
const env = { ...process.env, ZPX_MACHINE: path.join(work, "machine"), ZPX_MONITOR: "off", LANG: "C.UTF-8" };
for (const name of ["USER", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "ZPX_CONSOLE"]) delete env[name];

function zpx(script) {
    execFileSync(path.join(build, "zpx"), [], { cwd: pictures, env, input: script, stdio: ["pipe", "ignore", "inherit"] });
}

// zpx-convert's status, standard output and standard error, run in the
// pictures' folder (or in the folder given).
function convertIn(cwd, ...args) {
    const run = spawnSync(path.join(build, "zpx-convert"), args, { cwd, env, encoding: "utf8" });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}
const convert = (...args) => convertIn(pictures, ...args);

// The reason zpx-convert gives for a file it does not convert.
function convertReason(file) {
    const run = convert("--info", file);
    const line = run.stderr.split("\n").find((l) => l.startsWith(`zpx-convert: ${file}: `));
    assert.ok(line, `zpx-convert gave no reason for ${file}: ${run.stderr}`);
    return line.slice(`zpx-convert: ${file}: `.length);
}

function expectedPng(file, ...options) {
    const out = path.join(expected, `${file}${options.join("")}.png`.replace(/[ :/]/g, "_"));
    const run = convert(...options, "-o", out, file);
    assert.equal(run.status, 0, run.stderr);
    return decodePng(fs.readFileSync(out));
}

// The pictures: one drawing saved in every format with a writer, and a
// 200-line MAG picture (the writer makes none: its screen mode's flag is set
// in the header).
const drawing = `GCLS
RGB 1 2 4 10
RGB 2 15 9 3
RGB 7 7 7 7
BOXF 0 0 639 399 1
CIRF 320 200 150 2
BOXF 10 10 100 60 3
OVALF 470 330 130 35 9
LINE 0 0 639 399 15
LINE 639 0 0 399 14
TX 80
TY 40
BX 463
BY 299
`;
const formats = ["MAG", "PI", "MKI", "ZPF", "BMP", "B1", "FRM"];

function makePictures() {
    zpx(drawing + formats.map((f) => `SAVE PIC.${f}\n`).join(""));
    zpx(drawing + "TX 0\nTY 0\nBX 639\nBY 399\nSAVE FULL.MAG\n");
    zpx("GCLS\nRGB 1 2 4 10\nBOXF 0 0 639 399 1\nCIRF 320 100 90 2\nBOXF 0 0 99 9 5\nTX 0\nTY 0\nBX 639\nBY 199\nSAVE HALF.MAG\n");
    const half = fs.readFileSync(path.join(pictures, "HALF.MAG"));
    half[half.indexOf(0x1a) + 1 + 3] |= 1;
    fs.writeFileSync(path.join(pictures, "HALF.MAG"), half);
    // The demo's script is Shift_JIS: run as a script file, as demo/run.sh runs it.
    fs.copyFileSync(path.join(source, "demo", "picture.txt"), path.join(pictures, "picture.txt"));
    execFileSync(path.join(build, "zpx"), ["picture.txt"], { cwd: pictures, env, stdio: ["ignore", "ignore", "inherit"] });
    // MAG and Pi pictures of 256 colours, from a PNG of as many.
    const palette = Array.from({ length: 256 }, (_, i) => [i, 255 - i, (i * 7) & 255]);
    const dots = Uint8Array.from({ length: 96 * 60 }, (_, i) => ((i % 96) + Math.floor(i / 96) * 3) & 255);
    fs.writeFileSync(path.join(pictures, "many.png"), encodePalettePng(96, 60, palette, dots));
    for (const format of ["mag", "pi"])
        assert.equal(convert("-t", format, "-o", `MANY.${format.toUpperCase()}`, "many.png").status, 0);
    // A Pi picture whose extension data places it where the ZPF picture is.
    assert.equal(convert("-t", "pi", "-o", "PLACED.PI", "PIC.ZPF").status, 0);
    // Files that are no pictures, or damaged ones.
    const mag = fs.readFileSync(path.join(pictures, "PIC.MAG"));
    fs.writeFileSync(path.join(pictures, "HEAD.MAG"), mag.subarray(0, mag.indexOf(0x1a) + 10));
    fs.writeFileSync(path.join(pictures, "CUT.PI"), fs.readFileSync(path.join(pictures, "PIC.PI")).subarray(0, 40));
    fs.writeFileSync(path.join(pictures, "CUT.MAG"), mag.subarray(0, mag.length - 900));
    fs.writeFileSync(path.join(pictures, "NOSIGN.MAG"), Buffer.concat([Buffer.from("MAKI01  "), mag.subarray(8)]));
    fs.writeFileSync(path.join(pictures, "README.TXT"), "not a picture\n");
    fs.copyFileSync(path.join(pictures, "PIC.ALG"), path.join(pictures, "ALONE.ALG"));
}

// What the page was given, as its list shows them: a picture a name.
const shownPictures = ["PIC.MAG", "PIC.PI", "PIC.MKI", "PIC.ZPF", "PIC.BMP", "PIC.B1", "PIC.FRM", "FULL.MAG", "HALF.MAG",
                       "MANY.MAG", "MANY.PI"];
const damaged = ["HEAD.MAG", "CUT.PI", "NOSIGN.MAG", "README.TXT", "ALONE.ALG"];
const cut = "CUT.MAG"; // read as far as it goes

let server, browser, page, session, url;
const downloaded = new Map(); // guid -> { name, done }

function serve(dir) {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    return new Promise((resolve) => {
        const s = createServer((request, response) => {
            const name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
            const file = path.join(dir, name === "/" ? "index.html" : name);
            if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
                response.writeHead(404).end();
                return;
            }
            response.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
            response.end(fs.readFileSync(file));
        });
        s.listen(0, "127.0.0.1", () => resolve(s));
    });
}

function chromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(":"))
        for (const name of ["chromium", "chromium-browser"])
            if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    throw new Error("no chromium on PATH (set CHROMIUM)");
}

async function openPage() {
    const p = await browser.newPage();
    await p.setViewport({ width: 1280, height: 900 });
    const errors = [];
    p.on("pageerror", (e) => errors.push(e.message));
    p.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    p.errors = errors;
    await p.goto(url);
    await p.waitForSelector("body[data-ready]");
    return p;
}

async function give(p, files) {
    const input = await p.$("#choose-files");
    await input.uploadFile(...files.map((f) => path.join(pictures, f)));
    await described(p);
}

// Until the list tells the format or the reason of each file. The page is
// brought to the front first: puppeteer's waits run on animation frames,
// which a page behind another (one a failed test left open) does not get.
async function described(p) {
    await p.bringToFront();
    await p.waitForFunction(() => {
        const notes = [...document.querySelectorAll("#pictures li small")];
        return notes.length > 0 && notes.every((n) => n.textContent);
    });
}

async function showPicture(p, name) {
    await p.bringToFront();
    const names = await p.$$eval("#pictures li span", (spans) => spans.map((s) => s.textContent));
    const index = names.indexOf(name);
    assert.ok(index >= 0, `${name} is not in the list: ${names}`);
    await p.evaluate((i) => document.querySelectorAll("#pictures li button")[i].click(), index);
    await p.waitForFunction((n) => document.getElementById("timing").dataset.picture === n, {}, name);
}

async function canvasDots(p) {
    return p.evaluate(() => {
        const canvas = document.getElementById("screen");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
    });
}

function assertSameDots(actual, wanted, what) {
    assert.equal(actual.width, wanted.width, `${what}: width`);
    assert.equal(actual.height, wanted.height, `${what}: height`);
    const a = actual.rgba, b = wanted.rgba;
    for (let i = 0; i < b.length; i++)
        if (a[i] !== b[i]) {
            const dot = i >> 2;
            assert.fail(`${what}: dot (${dot % wanted.width}, ${Math.floor(dot / wanted.width)}) is ` +
                `${Array.from(a.slice(dot * 4, dot * 4 + 4))}, not ${Array.from(b.slice(dot * 4, dot * 4 + 4))}`);
        }
}

// Clicks the control and gives the name and bytes of what the page offered.
async function download(p, click) {
    const before = new Set(downloaded.keys());
    await click();
    const deadline = Date.now() + 20000;
    for (;;) {
        const fresh = [...downloaded.entries()].find(([guid, d]) => !before.has(guid) && d.done);
        if (fresh) return { name: fresh[1].name, bytes: fs.readFileSync(path.join(downloads, fresh[0])) };
        if (Date.now() > deadline) throw new Error(`nothing was downloaded; the page says: ${await p.$eval("#timing", (t) => t.value)}`);
        await new Promise((r) => setTimeout(r, 20));
    }
}

async function saveAs(p, format, control = "#download") {
    await p.select("#format", format);
    return download(p, () => p.click(control));
}

async function setView(p, view) {
    await p.evaluate((v) => document.querySelector(`input[name="view"][value="${v}"]`).click(), view);
}

before(async () => {
    makePictures();
    server = await serve(pageDir);
    url = `http://127.0.0.1:${server.address().port}/`;
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath: chromium(), args, userDataDir: path.join(work, "profile") });
    session = await browser.target().createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true });
    session.on("Browser.downloadWillBegin", (e) => downloaded.set(e.guid, { name: e.suggestedFilename, done: false }));
    session.on("Browser.downloadProgress", (e) => {
        if (e.state === "completed" && downloaded.has(e.guid)) downloaded.get(e.guid).done = true;
    });
    page = await openPage();
    await give(page, [...shownPictures, "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG", "PIC.PAL", ...damaged, cut]);
});

after(async () => {
    await browser?.close();
    server?.close();
    if (process.env.ZPX_WEB_KEEP) console.log(`the test's files are in ${work}`);
    else fs.rmSync(work, { recursive: true, force: true });
});

describe("the page", () => {
    test("lists each picture once, its plane and palette files with it", async () => {
        const names = await page.$$eval("#pictures li span", (spans) => spans.map((s) => s.textContent));
        assert.deepEqual([...names].sort(), [...shownPictures, ...damaged, cut].sort());
    });

    test("shows every format with zpx-convert's dots and facts", async () => {
        for (const name of shownPictures) {
            await showPicture(page, name);
            assertSameDots(await canvasDots(page), expectedPng(name), name);
            const info = JSON.parse(convert("--json", name).stdout);
            const facts = await page.$$eval("#facts dd", (dds) => dds.map((d) => d.textContent));
            const [file, format, size, position, doubled, comment] = facts;
            assert.equal(file, name);
            assert.equal(format, info.format + (info.variant ? ` (${info.variant})` : ""), name);
            assert.equal(size, `${info.width} × ${info.height}`, name);
            assert.equal(position, `${info.x}, ${info.y}`, name);
            assert.equal(doubled, info.doubled ? "yes, shown doubled" : "no", name);
            assert.equal(comment, info.comment, name);
            const swatches = await page.$$eval("#palette li:not(.note)", (items) => items.map((i) => i.textContent.split(" ")[1]));
            assert.deepEqual(swatches, info.palette, name);
        }
    });

    test("shows a comment in Shift_JIS as text", async () => {
        await showPicture(page, "PIC.MAG");
        const comment = await page.$eval("#fact-comment", (d) => d.textContent);
        assert.match(comment, /^PC98 >謎< +ZPX\.EXE ver 1\.7$/);
    });

    test("says when a picture's palette file is missing, as zpx-convert does", async () => {
        const p = await openPage();
        fs.mkdirSync(path.join(pictures, "bare"), { recursive: true });
        for (const f of ["PIC.B1", "PIC.R1", "PIC.G1", "PIC.E1"]) fs.copyFileSync(path.join(pictures, f), path.join(pictures, "bare", f));
        await give(p, ["bare/PIC.B1", "bare/PIC.R1", "bare/PIC.G1", "bare/PIC.E1"]);
        const run = convertIn(path.join(pictures, "bare"), "--info", "PIC.B1");
        const note = run.stderr.split("\n").find((l) => l.startsWith("zpx-convert: PIC.B1: ")).slice("zpx-convert: PIC.B1: ".length);
        assert.equal(note, "PIC.ALG is missing, so the machine's palette is used");
        assert.equal(await p.$eval("#palette li.note", (n) => n.textContent), note);
        assertSameDots(await canvasDots(p), expectedPng("bare/PIC.B1"), "bare/PIC.B1");
        await p.close();
    });

    test("shows a 200-line picture with each row twice", async () => {
        await showPicture(page, "HALF.MAG");
        const box = await page.$eval("#screen", (c) => [c.width, c.height, c.style.width, c.style.height]);
        assert.deepEqual(box, [640, 200, "640px", "400px"]);
    });

    // Chromium lets a page start only so many downloads in a short while:
    // each test that downloads opens a page of its own.
    test("downloads the PNG zpx-convert writes, in each view", async () => {
        const p = await openPage();
        await give(p, ["PIC.MAG", "PIC.PI", "PIC.ZPF", "HALF.MAG", "PIC.B1", "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG"]);
        const views = { 1: [], 2: ["--scale", "2"], "4:3": ["--aspect", "4:3"] };
        const cases = [["PIC.MAG", "1"], ["PIC.ZPF", "1"], ["PIC.PI", "2"], ["HALF.MAG", "2"], ["PIC.B1", "4:3"], ["HALF.MAG", "4:3"]];
        for (const [name, view] of cases) {
            await showPicture(p, name);
            await setView(p, view);
            const file = await saveAs(p, "png");
            assert.equal(file.name, name.replace(/\.[^.]*$/, ".png"));
            const got = decodePng(file.bytes), wanted = expectedPng(name, ...views[view]);
            assert.deepEqual([got.depth, got.type], [4, 3], `${name} ${view}: 4 bits a dot`);
            assert.deepEqual(got.palette, wanted.palette, `${name} ${view}: palette`);
            assertSameDots(got, wanted, `${name} ${view}`);
            assert.equal(got.texts.Comment, wanted.texts.Comment, `${name} ${view}: comment`);
        }
        await p.close();
    });

    test("writes MAG, Pi and MKI files as zpx-convert does", async () => {
        const p = await openPage();
        await give(p, ["PIC.MAG", "PIC.ZPF", "HALF.MAG", "MANY.MAG", "MANY.PI", "PLACED.PI",
                       "PIC.B1", "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG"]);
        // PLACED.PI is not at the corner: MAG and Pi keep where its file places it.
        const cases = [["PIC.MAG", "mag"], ["HALF.MAG", "pi"], ["MANY.MAG", "pi"], ["MANY.PI", "mag"],
                       ["PLACED.PI", "mag"], ["PLACED.PI", "pi"],
                       ["PIC.ZPF", "mki"], ["HALF.MAG", "mki"], ["PIC.B1", "mki"]];
        for (const [name, format] of cases) {
            await showPicture(p, name);
            const file = await saveAs(p, format);
            assert.equal(file.name, `${name.replace(/\.[^.]*$/, "")}.${format}`);
            const out = path.join(expected, `${name}-${format}.${format}`);
            const run = convert("-t", format, "-o", out, name);
            assert.equal(run.status, 0, run.stderr);
            assert.ok(Buffer.from(file.bytes).equals(fs.readFileSync(out)), `${name} as ${format}: the bytes differ`);
        }
        // A picture that is not at the corner, as MAG: zpx-convert's file, the same picture read back.
        await showPicture(p, "PIC.ZPF");
        const mag = await saveAs(p, "mag");
        const run = convert("-t", "mag", "-o", path.join(expected, "PIC.ZPF-mag.mag"), "PIC.ZPF");
        assert.equal(run.status, 0, run.stderr);
        const converted = fs.readFileSync(path.join(expected, "PIC.ZPF-mag.mag"));
        assert.ok(Buffer.from(mag.bytes).equals(converted), "PIC.ZPF as mag: the bytes differ");
        fs.writeFileSync(path.join(pictures, "FROM-ZPF.MAG"), mag.bytes);
        assertSameDots(expectedPng("FROM-ZPF.MAG"), expectedPng("PIC.ZPF"), "PIC.ZPF as MAG, read back");
        await p.close();
    });

    test("downloads every picture in one zip", async () => {
        const p = await openPage();
        await give(p, [...shownPictures, "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG", "PIC.PAL", ...damaged]);
        const png = await saveAs(p, "png", "#download-all");
        assert.equal(png.name, "zpx-png.zip");
        const entries = fflate.unzipSync(new Uint8Array(png.bytes));
        // PIC.MAG, PIC.PI and the others of one name keep their whole names.
        const zipName = (n, e) => (/^(PIC|MANY)\./.test(n) ? n + e : n.replace(/\.[^.]*$/, e));
        assert.deepEqual(Object.keys(entries).sort(), shownPictures.map((n) => zipName(n, ".png")).sort());
        for (const name of shownPictures)
            assertSameDots(decodePng(entries[zipName(name, ".png")]), expectedPng(name), `zip: ${name}`);
        const mag = fflate.unzipSync(new Uint8Array((await saveAs(p, "mag", "#download-all")).bytes));
        const out = path.join(expected, "FULL-zip.mag");
        assert.equal(convert("-t", "mag", "-o", out, "FULL.MAG").status, 0);
        assert.ok(Buffer.from(mag["FULL.mag"]).equals(fs.readFileSync(out)), "FULL.mag in the zip");
        // A format that cannot hold the picture, as zpx-convert refuses it:
        // the reason (the library's words), and no file: the next download
        // is the next file the browser gets.
        await showPicture(p, "MANY.MAG");
        assert.equal(convert("-t", "mki", "-o", path.join(expected, "MANY.mki"), "MANY.MAG").status, 1);
        await p.select("#format", "mki");
        const before = downloaded.size;
        await p.click("#download");
        assert.match(await p.$eval("#timing", (t) => t.value), /^MANY\.MAG: .*16.colour/);
        assert.equal((await saveAs(p, "mag")).name, "MANY.mag");
        assert.equal(downloaded.size, before + 1);
        await p.close();
    });

    test("gives zpx-convert's reason for a file it cannot read", async () => {
        for (const name of damaged) {
            const reason = convertReason(name);
            await showPicture(page, name);
            assert.equal(await page.$eval("#reason", (p) => p.textContent), reason, name);
            assert.equal(await page.$eval("#screen", (c) => c.hidden), true, name);
            const note = await page.$$eval("#pictures li", (items, n) =>
                items.find((i) => i.querySelector("span").textContent === n).querySelector("small").textContent, name);
            assert.equal(note, reason, name);
        }
    });

    test("shows a damaged file as far as it goes, with zpx-convert's words", async () => {
        const run = convert("-o", path.join(expected, "CUT.png"), cut);
        const reason = run.stderr.split("\n").find((l) => l.startsWith(`zpx-convert: ${cut}: `)).slice(`zpx-convert: ${cut}: `.length);
        assert.match(reason, /^damaged: the data ends at row \d+ of 300$/);
        await showPicture(page, cut);
        assert.equal(await page.$eval("#reason", (p) => p.textContent), reason);
        assertSameDots(await canvasDots(page), decodePng(fs.readFileSync(path.join(expected, "CUT.png"))), cut);
        const note = await page.$$eval("#pictures li", (items, n) =>
            items.find((i) => i.querySelector("span").textContent === n).querySelector("small").textContent, cut);
        assert.equal(note, `MAG 464 × 300; ${reason}`);
    });

    test("goes through the pictures and views with keys", async () => {
        const names = await page.$$eval("#pictures li span", (spans) => spans.map((s) => s.textContent));
        await showPicture(page, names[0]);
        await page.evaluate(() => document.activeElement.blur());
        const shown = () => page.$eval("#timing", (t) => t.dataset.picture);
        const until = (n) => page.waitForFunction((n) => document.getElementById("timing").dataset.picture === n, {}, n);
        await page.keyboard.press("ArrowRight");
        await until(names[1]);
        await page.keyboard.press("End");
        await until(names[names.length - 1]);
        await page.keyboard.press("ArrowRight");
        assert.equal(await shown(), names[names.length - 1]);
        await page.keyboard.press("Home");
        await until(names[0]);
        await page.keyboard.press("ArrowLeft");
        assert.equal(await shown(), names[0]);
        await showPicture(page, "FULL.MAG");
        const size = () => page.$eval("#screen", (c) => [c.style.width, c.style.height]);
        await page.keyboard.press("2");
        assert.deepEqual(await size(), ["1280px", "800px"]);
        await page.keyboard.press("3");
        assert.deepEqual(await size(), ["640px", "480px"]);
        await page.keyboard.press("1");
        assert.deepEqual(await size(), ["640px", "400px"]);
        await page.select("#format", "png");
        await page.evaluate(() => document.activeElement.blur());
        const file = await download(page, () => page.keyboard.press("d"));
        assert.equal(file.name, "FULL.png");
        assertSameDots(decodePng(file.bytes), expectedPng("FULL.MAG"), "FULL.MAG by the key D");
    });

    test("reads a folder", async () => {
        const folder = path.join(work, "folder", "art");
        fs.mkdirSync(path.join(folder, "old"), { recursive: true });
        for (const f of ["PIC.B1", "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG"]) fs.copyFileSync(path.join(pictures, f), path.join(folder, "old", f));
        fs.copyFileSync(path.join(pictures, "FULL.MAG"), path.join(folder, "FULL.MAG"));
        const p = await openPage();
        const input = await p.$("#choose-folder");
        await input.uploadFile(folder);
        await described(p);
        const names = await p.$$eval("#pictures li span", (spans) => spans.map((s) => s.textContent));
        assert.deepEqual(names, ["art/FULL.MAG", "art/old/PIC.B1"]);
        await showPicture(p, "art/old/PIC.B1");
        assertSameDots(await canvasDots(p), expectedPng("PIC.B1"), "art/old/PIC.B1");
        await p.close();
    });

    test("takes files and folders dropped on it", async () => {
        const folder = path.join(work, "dropped");
        fs.mkdirSync(path.join(folder, "old"), { recursive: true });
        for (const f of ["PIC.B1", "PIC.R1", "PIC.G1", "PIC.E1", "PIC.ALG"]) fs.copyFileSync(path.join(pictures, f), path.join(folder, "old", f));
        fs.copyFileSync(path.join(pictures, "FULL.MAG"), path.join(folder, "FULL.MAG"));
        const drop = async (p, files) => {
            const s = await p.createCDPSession();
            const data = { items: [], files, dragOperationsMask: 1 };
            for (const type of ["dragEnter", "dragOver", "drop"]) await s.send("Input.dispatchDragEvent", { type, x: 600, y: 300, data });
            await described(p);
        };
        const names = (p) => p.$$eval("#pictures li span", (spans) => spans.map((s) => s.textContent));
        const served = await openPage();
        await drop(served, [path.join(pictures, "HALF.MAG"), folder]);
        assert.deepEqual(await names(served), ["HALF.MAG", "dropped/FULL.MAG", "dropped/old/PIC.B1"]);
        await showPicture(served, "dropped/old/PIC.B1");
        assertSameDots(await canvasDots(served), expectedPng("PIC.B1"), "dropped/old/PIC.B1");
        await served.close();
        // Opened from the disk, the browser gives the files, and no folder.
        const opened = await browser.newPage();
        await opened.goto("file://" + path.join(pageDir, "index.html"));
        await opened.waitForSelector("body[data-ready]");
        await drop(opened, [path.join(pictures, "HALF.MAG"), folder]);
        assert.deepEqual(await names(opened), ["HALF.MAG", "dropped"]);
        assertSameDots(await canvasDots(opened), expectedPng("HALF.MAG"), "HALF.MAG dropped from the disk");
        assert.match(await opened.$eval("#notice", (n) => n.textContent), /Choose a folder/);
        assert.match(await opened.$$eval("#pictures small", (s) => s[1].textContent), /^cannot be read: /);
        await opened.close();
    });

    test("fetches nothing and says nothing is wrong", async () => {
        assert.deepEqual(page.errors, []);
        const requests = [];
        const p = await browser.newPage();
        p.on("request", (r) => requests.push(r.url()));
        await p.goto(url);
        await p.waitForSelector("body[data-ready]");
        assert.ok(requests.every((r) => r.startsWith(url) || r.startsWith("data:")), requests.join("\n"));
        await p.close();
    });

    test("works opened from the disk", async () => {
        const p = await browser.newPage();
        await p.goto("file://" + path.join(pageDir, "index.html"));
        await p.waitForSelector("body[data-ready]");
        await give(p, ["PIC.MAG"]);
        assertSameDots(await canvasDots(p), expectedPng("PIC.MAG"), "PIC.MAG from file:");
        await p.close();
    });

    test("how fast a 640 x 400 MAG is on the screen, and how much the page weighs", async () => {
        const times = [];
        for (let i = 0; i < 21; i++) {
            await showPicture(page, i % 2 ? "PIC.MAG" : "FULL.MAG");
            if (i % 2 === 0) times.push(Number(await page.$eval("#timing", (t) => t.dataset.ms)));
        }
        times.sort((a, b) => a - b);
        console.log(`decode to screen, 640 x 400 MAG: median ${times[times.length >> 1].toFixed(2)} ms, ` +
                    `slowest ${times[times.length - 1].toFixed(2)} ms (${times.length} times)`);
        let weight = 0;
        for (const f of fs.readdirSync(pageDir).filter((f) => /\.(html|css|js)$/.test(f)))
            weight += gzipSync(fs.readFileSync(path.join(pageDir, f)), { level: 9 }).length;
        console.log(`page weight: ${weight} bytes (${(weight / 1024).toFixed(1)} KiB) gzip -9, page, script and WebAssembly`);
        assert.ok(weight < 400 * 1024, `the page weighs ${weight} bytes compressed`);
    });

    test("screenshot", { skip: !process.env.ZPX_WEB_SCREENSHOT }, async () => {
        const p = await openPage();
        await give(p, ["DEMO.MAG", "PIC.PI", "HALF.MAG", "CUT.PI"]);
        await showPicture(p, "DEMO.MAG");
        await p.screenshot({ path: path.resolve(process.env.ZPX_WEB_SCREENSHOT), fullPage: true });
        await p.close();
    });
});
