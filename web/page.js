// The page: pictures the user drops or chooses are read by zpx's readers in
// WebAssembly (zpx.js), shown on a canvas, described, and downloaded as PNG
// or in another of the system's formats, one at a time or all in a zip.
// Everything happens here: no file is sent anywhere.
"use strict";

const $ = (id) => document.getElementById(id);

// The files a picture is read from, by extension (upper case): the plane
// files are one picture of four files and a palette file, FRM takes its
// .PAL; those palette files are then no picture of their own.
const planeExtensions = [".B1", ".R1", ".G1", ".E1"];
const companionOf = { ".B1": ".ALG", ".R1": ".ALG", ".G1": ".ALG", ".E1": ".ALG", ".FRM": ".PAL" };
const writers = { png: ".png", mag: ".mag", pi: ".pi", mki: ".mki" };

const state = {
    zpx: null,       // the module
    pictures: [],    // { name, files: [{ extension, file }], info, comment }
    current: -1,
    bytes: null,     // the files of the picture shown, as read
    view: "1",
};

function splitName(path) {
    const slash = path.lastIndexOf("/");
    const folder = path.slice(0, slash + 1);
    const name = path.slice(slash + 1);
    let dot = name.lastIndexOf(".");
    if (dot <= 0) dot = name.length;
    return { folder, stem: name.slice(0, dot), extension: name.slice(dot).toUpperCase() };
}

// Files (with the path each was found under) into pictures: one for each
// file, but one for the four plane files of a name, and none for a palette
// file that goes with a picture beside it.
function groupPictures(found) {
    const byStem = new Map();
    for (const f of found) {
        const parts = splitName(f.path);
        const key = parts.folder + parts.stem.toUpperCase();
        if (!byStem.has(key)) byStem.set(key, []);
        byStem.get(key).push({ ...f, extension: parts.extension });
    }
    const pictures = [];
    for (const f of found) {
        const parts = splitName(f.path);
        const siblings = byStem.get(parts.folder + parts.stem.toUpperCase());
        const ext = parts.extension;
        const has = (e) => siblings.some((s) => s.extension === e);
        if (planeExtensions.includes(ext)) {
            const first = planeExtensions.find(has);
            if (ext !== first) continue;
        }
        if (ext === ".ALG" && planeExtensions.some(has)) continue;
        if (ext === ".PAL" && has(".FRM")) continue;
        const wanted = (s) =>
            s.path === f.path ||
            (planeExtensions.includes(ext) && planeExtensions.includes(s.extension)) ||
            s.extension === companionOf[ext];
        const files = [{ extension: ext, file: f.file }];
        for (const s of siblings) if (s.path !== f.path && wanted(s)) files.push({ extension: s.extension, file: s.file });
        pictures.push({ name: f.path, files, info: null, comment: "" });
    }
    return pictures;
}

// Every file under a dropped folder, with its path.
async function filesOfEntry(entry, found) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        found.push({ path: entry.fullPath.replace(/^\//, ""), file });
    } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (!batch.length) break;
            for (const child of batch) await filesOfEntry(child, found);
        }
    }
}

// The picture's files handed to the module, the picture's own first, each
// by its name (whose extension tells the module what it is).
function giveFiles(files, bytes) {
    const z = state.zpx;
    z._zpx_begin();
    files.forEach((f, i) => {
        const at = z._malloc(Math.max(bytes[i].length, 1));
        z.HEAPU8.set(bytes[i], at);
        addFile(f.file.name, at, bytes[i].length);
        z._free(at);
    });
}

let addFile = null;       // zpx_add_file
let writePicture = null;  // zpx_write

// The bytes of the picture's files; null, with the reason in its
// description, when one cannot be read (a folder, a file gone since).
async function readPictureBytes(picture) {
    try {
        return await Promise.all(picture.files.map((f) => f.file.arrayBuffer().then((b) => new Uint8Array(b))));
    } catch (e) {
        picture.info = { read: false, reason: `cannot be read: ${e.message}`, format: "", colours: [] };
        picture.comment = "";
        return null;
    }
}

// Reads the picture: its description, and its dots and colours while they
// are in the module's memory (until the next picture is read).
function decode(picture, bytes) {
    const z = state.zpx;
    giveFiles(picture.files, bytes);
    z._zpx_read();
    const info = JSON.parse(z.UTF8ToString(z._zpx_description()));
    const commentBytes = z.HEAPU8.slice(z._zpx_comment(), z._zpx_comment() + z._zpx_comment_size());
    picture.info = info;
    picture.comment = new TextDecoder("shift_jis").decode(commentBytes);
    return info;
}

function drawDots(info) {
    const z = state.zpx;
    const canvas = $("screen");
    canvas.width = info.width;
    canvas.height = info.height;
    const context = canvas.getContext("2d");
    const image = context.createImageData(info.width, info.height);
    const pixels = new Uint32Array(image.data.buffer);
    const rgba = new Uint32Array(256);
    const k = info.bits === 8 ? 1 : 17; // components of 4 bits, 0..15, or of 8
    info.colours.forEach(([r, g, b], i) => (rgba[i] = (0xff << 24) | ((b * k) << 16) | ((g * k) << 8) | (r * k)));
    const dots = z.HEAPU8.subarray(z._zpx_dots(), z._zpx_dots() + info.width * info.height);
    for (let i = 0; i < dots.length; i++) pixels[i] = rgba[dots[i]];
    context.putImageData(image, 0, 0);
}

// The canvas holds the picture's own dots; the view only sizes it, each
// row twice for a 200-line picture, as the screen showed it.
function sizeCanvas(info) {
    const canvas = $("screen");
    const scale = state.view === "2" ? 2 : 1;
    const rows = info.height * (info.doubled ? 2 : 1) * scale * (state.view === "4:3" ? 1.2 : 1);
    canvas.style.width = info.width * scale + "px";
    canvas.style.height = rows + "px";
}

// A colour as zpx-convert --info writes it: a hex digit a component of 4
// bits, two of 8.
function hex(rgb, bits) {
    return rgb.map((c) => c.toString(16).toUpperCase().padStart(bits === 8 ? 2 : 1, "0")).join("");
}

function showFacts(picture) {
    const info = picture.info;
    $("facts").hidden = false;
    $("fact-name").textContent = picture.name;
    $("fact-format").textContent = info.format ? info.format + (info.variant ? " (" + info.variant + ")" : "") : "—";
    $("fact-size").textContent = info.read ? `${info.width} × ${info.height}` : "—";
    $("fact-position").textContent = info.read ? `${info.x}, ${info.y}` : "—";
    $("fact-doubled").textContent = info.read ? (info.doubled ? "yes, shown doubled" : "no") : "—";
    $("fact-comment").textContent = picture.comment;
    const list = $("palette");
    list.replaceChildren();
    if (!info.read) return;
    info.colours.forEach((rgb, i) => {
        const item = document.createElement("li");
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = "#" + hex(info.bits === 8 ? rgb : rgb.map((c) => c * 17), 8);
        item.append(swatch, `${i} ${hex(rgb, info.bits)}`);
        list.append(item);
    });
    if (!info.has_palette || info.note) {
        // The library's note where it has one (a palette file that is missing).
        const note = document.createElement("li");
        note.className = "note";
        note.textContent = info.note || "none in the file: the machine's colours";
        list.append(note);
    }
}

async function show(index) {
    if (index < 0 || index >= state.pictures.length) return;
    state.current = index;
    const picture = state.pictures[index];
    const bytes = await readPictureBytes(picture);
    if (state.current !== index) return;
    state.bytes = bytes;
    const start = performance.now();
    const info = bytes ? decode(picture, bytes) : picture.info;
    if (info.read) drawDots(info);
    const elapsed = performance.now() - start;

    $("hint").hidden = true;
    $("screen").hidden = !info.read;
    // A damaged file is shown as far as it goes, with what is missing.
    $("reason").hidden = !info.reason;
    $("reason").textContent = info.reason;
    if (info.read) sizeCanvas(info);
    showFacts(picture);
    const timing = $("timing");
    timing.value = info.read ? `read and drawn in ${elapsed.toFixed(1)} ms` : "";
    timing.dataset.ms = elapsed.toFixed(3);
    timing.dataset.picture = picture.name;
    for (const [i, item] of [...$("pictures").children].entries()) {
        if (i === index) {
            item.setAttribute("aria-current", "true");
            item.scrollIntoView({ block: "nearest" });
        } else {
            item.removeAttribute("aria-current");
        }
    }
    updateListItem(index);
    $("download").disabled = !info.read;
}

function updateListItem(index) {
    const picture = state.pictures[index];
    const item = $("pictures").children[index];
    if (!item || !picture.info) return;
    const note = item.querySelector("small");
    const info = picture.info;
    const size = `${info.format} ${info.width} × ${info.height}`;
    note.textContent = info.read ? size + (info.reason ? `; ${info.reason}` : "") : info.reason;
    item.classList.toggle("failed", !!info.reason);
}

function showList() {
    const list = $("pictures");
    list.replaceChildren();
    state.pictures.forEach((picture, i) => {
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        const name = document.createElement("span");
        name.textContent = picture.name;
        button.append(name, document.createElement("small"));
        button.addEventListener("click", () => show(i));
        item.append(button);
        list.append(item);
        updateListItem(i);
    });
    showSummary();
}

function showSummary() {
    const all = state.pictures.length;
    const failed = state.pictures.filter((p) => p.info && !p.info.read).length;
    const damaged = state.pictures.filter((p) => p.info && p.info.read && p.info.reason).length;
    $("summary").textContent =
        all === 0 ? "No pictures yet." : `${all} ${all === 1 ? "file" : "files"}` + (failed ? `, ${failed} not read` : "") +
        (damaged ? `, ${damaged} damaged` : "");
    $("download-all").disabled = all === failed;
}

// Each picture of the list described in turn, a few at a time, so that the
// list tells the format or the reason of every file.
async function describeAll(from) {
    for (let i = from; i < state.pictures.length; i++) {
        const picture = state.pictures[i];
        if (!picture.info) {
            const bytes = await readPictureBytes(picture);
            if (bytes) decode(picture, bytes);
            updateListItem(i);
        }
        if (i % 8 === 7) await new Promise((resolve) => setTimeout(resolve));
    }
    showSummary();
}

async function addFiles(found) {
    if (!found.length) return;
    found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const first = state.pictures.length;
    state.pictures.push(...groupPictures(found));
    showList();
    await show(first);
    await describeAll(first);
}

// The picture, read from its files' bytes, as a file of the chosen format:
// its name and its bytes; null when it cannot be read.
function fileOf(picture, bytes, format) {
    const z = state.zpx;
    const info = decode(picture, bytes);
    if (!info.read) return null;
    const stem = splitName(picture.name);
    const name = stem.folder + stem.stem + writers[format];
    // A PNG at the view's scale, as zpx-convert's --scale 2 and --aspect 4:3 write it.
    const scale = format === "png" && state.view === "2" ? 2 : 1;
    const aspect = format === "png" && state.view === "4:3" ? 1 : 0;
    if (writePicture(name.slice(name.lastIndexOf("/") + 1), scale, aspect) < 1)
        throw new Error(`${picture.name}: ${z.UTF8ToString(z._zpx_write_reason()) || `cannot write ${name}`}`);
    const at = z._zpx_written_bytes(0);
    return { name, bytes: z.HEAPU8.slice(at, at + z._zpx_written_size(0)) };
}

function offer(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name.slice(name.lastIndexOf("/") + 1);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The picture shown, from the bytes it was shown from: written and offered
// while the click that asks for it is handled, as browsers want a download.
function downloadCurrent() {
    const picture = state.pictures[state.current];
    if (!picture || !state.bytes) return;
    const format = $("format").value;
    try {
        const file = fileOf(picture, state.bytes, format);
        if (file) offer(file.name, file.bytes, format === "png" ? "image/png" : "application/octet-stream");
        $("timing").value = file ? `${file.name}: ${file.bytes.length} bytes` : "";
    } catch (e) {
        $("timing").value = e.message;
    }
}

async function downloadAll() {
    const format = $("format").value;
    const entries = {};
    // Pictures of one name (A.MAG and A.PI) are all kept, by their whole names (A.MAG.png, A.PI.png).
    const outputs = new Map();
    for (const picture of state.pictures) {
        const parts = splitName(picture.name);
        const name = parts.folder + parts.stem + writers[format];
        outputs.set(name, (outputs.get(name) || 0) + 1);
    }
    let written = 0;
    for (const picture of state.pictures) {
        const bytes = await readPictureBytes(picture);
        if (!bytes) continue;
        let file;
        try {
            file = fileOf(picture, bytes, format);
        } catch (e) {
            $("timing").value = e.message;
            continue;
        }
        if (!file) continue;
        const name = outputs.get(file.name) > 1 ? picture.name + writers[format] : file.name;
        // PNG is deflated already; the system's formats are packed, but less so.
        entries[name] = [file.bytes, { level: format === "png" ? 0 : 6 }];
        written++;
        $("timing").value = `zip: ${written} of ${state.pictures.length}`;
    }
    if (!written) return;
    offer(`zpx-${format}.zip`, fflate.zipSync(entries), "application/zip");
    $("timing").value = `zip of ${written} ${written === 1 ? "picture" : "pictures"}`;
}

function setView(view) {
    state.view = view;
    for (const input of document.querySelectorAll('input[name="view"]')) input.checked = input.value === view;
    const picture = state.pictures[state.current];
    if (picture && picture.info && picture.info.read) sizeCanvas(picture.info);
}

function onKey(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target instanceof HTMLSelectElement) return;
    const last = state.pictures.length - 1;
    const keys = {
        ArrowRight: () => show(Math.min(state.current + 1, last)),
        ArrowDown: () => show(Math.min(state.current + 1, last)),
        PageDown: () => show(Math.min(state.current + 1, last)),
        " ": () => show(Math.min(state.current + 1, last)),
        ArrowLeft: () => show(Math.max(state.current - 1, 0)),
        ArrowUp: () => show(Math.max(state.current - 1, 0)),
        PageUp: () => show(Math.max(state.current - 1, 0)),
        Home: () => show(0),
        End: () => show(last),
        1: () => setView("1"),
        2: () => setView("2"),
        3: () => setView("4:3"),
        d: downloadCurrent,
        z: downloadAll,
    };
    const action = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key];
    if (!action) return;
    event.preventDefault();
    action();
}

function setUp() {
    $("choose-files").addEventListener("change", (e) => {
        addFiles([...e.target.files].map((file) => ({ path: file.name, file })));
        e.target.value = "";
    });
    $("choose-folder").addEventListener("change", (e) => {
        addFiles([...e.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file })));
        e.target.value = "";
    });
    for (const input of document.querySelectorAll('input[name="view"]'))
        input.addEventListener("change", () => setView(input.value));
    $("download").addEventListener("click", downloadCurrent);
    $("download-all").addEventListener("click", downloadAll);
    document.addEventListener("keydown", onKey);
    document.addEventListener("dragover", (e) => {
        e.preventDefault();
        document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", (e) => {
        if (!e.relatedTarget) document.body.classList.remove("dragging");
    });
    document.addEventListener("drop", async (e) => {
        e.preventDefault();
        document.body.classList.remove("dragging");
        // What was dropped is there only while the event is handled.
        const entries = [...e.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
        const files = [...e.dataTransfer.files];
        let found = [];
        try {
            if (!entries.every(Boolean)) throw new Error("no entries");
            for (const entry of entries) await filesOfEntry(entry, found);
        } catch {
            // Opened from the disk, the browser does not let the page look
            // into what was dropped: the files themselves, and no folder.
            found = files.map((file) => ({ path: file.name, file }));
            const notice = $("notice");
            notice.textContent = "Opened from the disk, the page cannot look into a dropped folder: choose it with “Choose a folder”.";
            notice.hidden = false;
        }
        addFiles(found);
    });
}

// The module deflates its PNG files with the zip library the page carries.
createZpx({ deflate: (bytes) => fflate.zlibSync(bytes, { level: 9 }) }).then((module) => {
    state.zpx = module;
    addFile = module.cwrap("zpx_add_file", null, ["string", "number", "number"]);
    writePicture = module.cwrap("zpx_write", "number", ["string", "number", "number"]);
    setUp();
    document.body.dataset.ready = "true";
});
