// The debug page of a running Velmora game: it reads the variables, the call
// stack and the surface memory from the game's debug server, and runs Lua in
// the game through /lua. Every text from the game is shown as text, never
// as markup. The game prints the page's address with ?token=SECRET when its
// server starts; the page keeps that token and sends it with every request
// that runs code or writes, which the server refuses without it. Opened
// with ?console=LINE (repeatable) as well, it runs those lines through the
// console once the page has loaded, and then marks the body with
// data-report="done": tests read the page that way.
"use strict";

const $ = (id) => document.getElementById(id);

const token = new URLSearchParams(location.search).get("token") || "";

// A request that runs code or writes, with the token.
function post(path, body) {
  return getText(path, {
    method: "POST",
    headers: { "Content-Type": "text/plain; charset=utf-8", "X-Velmora-Token": token },
    body: body,
  });
}

// The game's answers come in the engine's charset (the Content-Type says
// which); fetch's own text() would read them as UTF-8 only.
async function getText(path, options) {
  const response = await fetch(path, Object.assign({ cache: "no-store" }, options));
  const type = response.headers.get("Content-Type") || "";
  const match = /charset=([^;]+)/i.exec(type);
  const bytes = await response.arrayBuffer();
  let decoder;
  try {
    decoder = new TextDecoder(match ? match[1].trim() : "utf-8");
  } catch (e) {
    decoder = new TextDecoder("utf-8");
  }
  const text = decoder.decode(bytes);
  if (!response.ok) throw new Error(path + ": " + response.status + " " + text.trim());
  return text;
}

// The variable list: {"name": "value", ...} where only the line feed, the
// backslash and the quotation mark are escaped, so it is read here rather
// than by JSON.parse (a tab or a carriage return may stand as it is).
function parseVariables(text) {
  const out = [];
  let i = 0;
  const readString = () => {
    let value = "";
    for (i++; i < text.length; i++) {
      const c = text[i];
      if (c === '"') {
        i++;
        return value;
      }
      if (c === "\\" && i + 1 < text.length) {
        const next = text[++i];
        value += next === "n" ? "\n" : next === "\\" || next === '"' ? next : "\\" + next;
      } else {
        value += c;
      }
    }
    return value;
  };
  while (i < text.length) {
    if (text[i] !== '"') {
      i++;
      continue;
    }
    const name = readString();
    while (i < text.length && text[i] !== '"') i++;
    const value = readString();
    out.push([name, value]);
  }
  return out;
}

let variables = [];

function renderVariables() {
  const filter = $("var-filter").value.toLowerCase();
  const body = document.createElement("tbody");
  let shown = 0;
  for (const [name, value] of variables) {
    if (filter && !name.toLowerCase().includes(filter) && !value.toLowerCase().includes(filter)) continue;
    const row = body.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = value;
    shown++;
  }
  $("variables").replaceChild(body, $("variables").tBodies[0]);
  $("var-count").textContent = filter ? shown + " of " + variables.length : String(variables.length);
}

function renderTrace(text) {
  const list = $("trace");
  list.replaceChildren();
  const lines = text.split("\n").filter((line) => line.trim() !== "");
  // The current position comes last: show it first.
  for (const line of lines.reverse()) {
    const item = document.createElement("li");
    item.textContent = line.replace(/:\s*$/, "");
    list.appendChild(item);
  }
}

function renderSurfaces(text) {
  const rows = document.createElement("tbody");
  const totals = document.createElement("tbody");
  let section = "";
  for (const line of text.split("\n")) {
    if (line.startsWith("# ")) {
      section = line.slice(2);
      continue;
    }
    const comma = line.lastIndexOf(",");
    if (comma < 0) continue;
    const name = line.slice(0, comma);
    const bytes = Number(line.slice(comma + 1));
    const row = (section === "totals" ? totals : rows).insertRow();
    row.insertCell().textContent = name;
    if (section !== "totals") row.insertCell().textContent = section;
    const cell = row.insertCell();
    cell.className = "number";
    cell.textContent = bytes.toLocaleString("en");
    if (section === "totals" && name === "total") $("surface-total").textContent = bytes.toLocaleString("en") + " bytes";
  }
  $("surfaces").replaceChild(rows, $("surfaces").tBodies[0]);
  $("surface-totals").replaceChild(totals, $("surface-totals").tBodies[0]);
}

function setStatus(text, error) {
  $("status").textContent = text;
  $("status").className = error ? "error" : "";
}

async function load() {
  try {
    const [vars, trace, memory] = await Promise.all([getText("/var"), getText("/trace"), getText("/memory_layer")]);
    variables = parseVariables(vars);
    renderVariables();
    renderTrace(trace);
    renderSurfaces(memory);
    if (token) setStatus("updated " + new Date().toLocaleTimeString("en-GB"));
    else setStatus("read only: open the address the game printed at start (/?token=…) to run Lua", true);
  } catch (e) {
    setStatus("the game does not answer: " + e.message, true);
  }
}

// One load at a time; a refresh asked for meanwhile shares the running one.
let loading = null;

function refresh() {
  if (!loading) loading = load().finally(() => (loading = null));
  return loading;
}

// A load that starts after everything done so far.
async function refreshAfter() {
  if (loading) await loading;
  return refresh();
}

// ---- Lua console

// A console line runs as the body of a function that gets the engine
// object as e; it is tried as an expression first, so that "1 + 2" or
// e:var("f.x") shows its value, and its errors come back as text.
function luaLongString(text) {
  let level = 0;
  while (text.includes("]" + "=".repeat(level) + "]") || text.endsWith("]" + "=".repeat(level))) level++;
  const eq = "=".repeat(level);
  return "[" + eq + "[\n" + text + "]" + eq + "]";
}

function consoleChunk(line) {
  return [
    "function _velmora_console(e)",
    "  local source = " + luaLongString(line),
    '  local f, err = loadstring("return " .. source, "=console")',
    '  if not f then f, err = loadstring(source, "=console") end',
    '  if not f then e:setHttpResponse("error: " .. tostring(err)) return end',
    "  setfenv(f, setmetatable({e = e}, {__index = _G, __newindex = _G}))",
    "  local results = {pcall(f)}",
    '  if not results[1] then e:setHttpResponse("error: " .. tostring(results[2])) return end',
    "  local out = {}",
    "  for i = 2, table.maxn(results) do out[#out + 1] = tostring(results[i]) end",
    '  e:setHttpResponse(table.concat(out, "\\t"))',
    "end",
  ].join("\n");
}

function consoleWrite(text, className) {
  const log = $("console-log");
  const entry = document.createElement("div");
  entry.className = className;
  entry.textContent = text;
  log.appendChild(entry);
  log.scrollTop = log.scrollHeight;
}

async function runLua(line) {
  consoleWrite(line, "input");
  try {
    const result = await post("/lua/_velmora_console", consoleChunk(line));
    consoleWrite(result, result.startsWith("error: ") ? "error" : "output");
  } catch (e) {
    consoleWrite(e.message, "error");
  }
}

const history = [];
let historyPlace = 0;

function setUpConsole() {
  const input = $("console-input");
  $("console-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const line = input.value;
    if (line.trim() === "") return;
    history.push(line);
    historyPlace = history.length;
    input.value = "";
    await runLua(line);
    refreshAfter();
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      $("console-form").requestSubmit();
    } else if (event.key === "ArrowUp" && event.altKey && historyPlace > 0) {
      input.value = history[--historyPlace];
    } else if (event.key === "ArrowDown" && event.altKey && historyPlace < history.length) {
      input.value = history[++historyPlace] || "";
    }
  });
}

// ---- Start

let timer = 0;

function setAutoRefresh(on) {
  clearInterval(timer);
  timer = on ? setInterval(refresh, 1000) : 0;
}

async function start() {
  setUpConsole();
  $("var-filter").addEventListener("input", renderVariables);
  $("refresh").addEventListener("click", refresh);
  $("auto").addEventListener("change", (event) => setAutoRefresh(event.target.checked));
  $("font-cache").addEventListener("click", async () => {
    try {
      await post("/font_cache", "");
      setStatus("the glyph cache was written to _font_cache/ in the game folder");
    } catch (e) {
      setStatus(e.message, true);
    }
  });
  await refresh();
  setAutoRefresh($("auto").checked);
  const lines = new URLSearchParams(location.search).getAll("console");
  for (const line of lines) await runLua(line);
  if (lines.length) {
    await refreshAfter();
    document.body.dataset.report = "done";
  }
}

start();
