
"use strict";
let csrf = "";
let revision = "";
let polling = false;

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }
function $(id) { return document.getElementById(id); }

async function api(path) {
  for (;;) {
    const r = await fetch(path, { credentials: "same-origin" });
    if (r.status === 401) { showLogin(); throw new Error("logged out"); }
    if (r.status === 503) { await new Promise(ok => setTimeout(ok, 300)); continue; }
    return r.json();
  }
}
async function post(path, fields) {
  return fetch(path, { method: "POST", credentials: "same-origin",
    headers: { "Content-Type": "application/x-www-form-urlencoded", "X-CSRF-Token": csrf },
    body: new URLSearchParams(fields).toString() });
}

function showLogin() {
  $("app").hidden = true; $("login").hidden = false; polling = false;
}
function showApp() {
  $("login").hidden = true; $("app").hidden = false;
  if (!polling) { polling = true; poll(); }
}

async function start() {
  const r = await fetch("/api/session", { credentials: "same-origin" });
  const s = await r.json();
  if (s.logged_in) { csrf = s.csrf; showApp(); } else showLogin();
}

$("login-form").addEventListener("submit", async ev => {
  ev.preventDefault();
  $("login-error").textContent = "Checking...";
  const r = await fetch("/login", { method: "POST", credentials: "same-origin",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ password: $("password").value }).toString() });
  const s = await r.json();
  $("password").value = "";
  if (r.ok && s.logged_in) { csrf = s.csrf; $("login-error").textContent = ""; showApp(); }
  else $("login-error").textContent = "Refused: " + (s.error || r.status);
});
$("logout").addEventListener("click", async () => { await post("/api/logout", {}); showLogin(); });

// ---------------------------------------------------------------- the live console
function drawScreen(screen) {
  const box = $("screen");
  clear(box);
  screen.lines.forEach((runs, i) => {
    const line = el("div", null, "line");
    line.id = "screen-line-" + (i + 1);
    for (const run of runs) {
      let fg = run.c & 7, bg = run.b;
      if (run.c & 8) { const t = fg; fg = bg; bg = t; }
      const span = el("span", run.t, "fg" + fg + " bg" + bg + (run.c & 16 ? " blink" : ""));
      span.style.width = run.w + "ch";
      line.appendChild(span);
    }
    box.appendChild(line);
  });
}

function seconds(s) {
  const m = Math.floor(s / 60);
  return m + ":" + String(s % 60).padStart(2, "0");
}

function drawStatus(st) {
  const box = $("status");
  clear(box);
  box.appendChild(el("div", st.station + "  " + st.version + "  up " + seconds(st.up_seconds)));
  const ports = el("div");
  ports.id = "ports";
  for (const p of st.ports) ports.appendChild(el("span", "port " + p.port + " (" + p.name + "): " + p.state + "  "));
  box.appendChild(ports);
  const who = el("div", null);
  who.id = "caller";
  if (st.connected) {
    who.textContent = "caller " + st.caller + " on port " + st.port + " (" + st.port_name + "), on for " +
      seconds(st.time_on) + ", hold " + seconds(st.hold[0]) + " of " + seconds(st.hold[1]) +
      ", access " + seconds(st.access[0]) + " of " + seconds(st.access[1]);
  } else who.textContent = "standing by";
  box.appendChild(who);
  box.appendChild(el("div", "echo filter " + (st.echo_filter ? "on" : "off")));
  const prev = el("ol");
  prev.id = "previous";
  for (const c of st.previous) prev.appendChild(el("li", c));
  box.appendChild(el("div", "ten previous stations:"));
  box.appendChild(prev);
}

async function poll() {
  while (polling) {
    try {
      const live = await api("/api/live?since=" + encodeURIComponent(revision));
      revision = live.revision;
      if (live.screen) drawScreen(live.screen);
      drawStatus(live.status);
    } catch (e) {
      if (!polling) return;
      await new Promise(ok => setTimeout(ok, 1000));
    }
  }
}

// What the sysop is asked to confirm, done on Yes.
let pendingAction = null;
function ask(question, action) {
  pendingAction = action;
  $("confirm-text").textContent = question + " ";
  $("confirm").hidden = false;
}

async function press(key) {
  const r = await post("/api/key", { key: key });
  const s = await r.json();
  $("key-result").textContent = r.ok ? "pressed " + s.pressed : "refused: " + s.error;
}
for (const b of document.querySelectorAll("#keys button")) {
  b.addEventListener("click", () => {
    if (b.dataset.ask) ask(b.dataset.ask, () => press(b.dataset.key));
    else press(b.dataset.key);
  });
}
$("confirm-yes").addEventListener("click", () => {
  $("confirm").hidden = true;
  const action = pendingAction;
  pendingAction = null;
  if (action) action();
});
$("confirm-no").addEventListener("click", () => { $("confirm").hidden = true; pendingAction = null; });

// The sysop's actions: the station's own procedures, as zorvikctl's; then the view again.
async function act(fields, question, after) {
  ask(question, async () => {
    const r = await post("/api/action", fields);
    const s = await r.json();
    $("action-result").textContent = r.ok ? (s.lines || []).join("\n") : "refused: " + (s.reason || s.error || r.status);
    if (r.ok && after) after();
  });
}
function actionButton(id, label, fields, question, after) {
  const b = el("button", label);
  b.id = id;
  b.addEventListener("click", () => act(fields, question, after));
  return b;
}

// ---------------------------------------------------------------- tables and views
function table(columns, rows, onclick) {
  const t = el("table");
  const head = el("tr");
  for (const c of columns) head.appendChild(el("th", c[0]));
  t.appendChild(head);
  for (const row of rows) {
    const tr = el("tr", null, row.live === false || row.active === false ? "deleted" : "");
    for (const c of columns) tr.appendChild(el("td", row[c[1]]));
    if (onclick) { tr.classList.add("link"); tr.addEventListener("click", () => onclick(row)); }
    t.appendChild(tr);
  }
  return t;
}

function pager(box, page, go) {
  const bar = el("div", "records " + page.from + " to " + Math.min(page.count, page.from + page.page - 1) + " of " + page.count + " ");
  bar.className = "pager";
  const prev = el("button", "previous page"); prev.id = box.id + "-prev";
  prev.disabled = page.from <= 1;
  prev.addEventListener("click", () => go(Math.max(1, page.from - page.page)));
  const next = el("button", "next page"); next.id = box.id + "-next";
  next.disabled = page.from + page.page > page.count;
  next.addEventListener("click", () => go(page.from + page.page));
  bar.appendChild(prev); bar.appendChild(next);
  return bar;
}

const messageColumns = [["No.", "number"], ["date", "date"], ["time", "time"], ["from", "from"],
  ["subject", "subject"], ["size", "size"], ["read", "read_count"]];

function showMessage(box, m, deleteButton) {
  clear(box);
  const head = el("div", null, "message-head");
  head.appendChild(el("div", "No. " + m.number + "  " + m.date + " " + m.time + "  from " + m.from + "  size " + m.size + "  read " + m.read_count));
  const subject = el("div", m.subject);
  subject.id = box.id + "-subject";
  head.appendChild(subject);
  box.appendChild(head);
  box.appendChild(el("pre", m.live ? m.body : "(deleted)"));
  if (m.live && deleteButton) box.appendChild(deleteButton);
}

async function showBoard(letter, from) {
  const page = await api("/api/board?b=" + letter + (from ? "&from=" + from : ""));
  const box = $("board-page");
  clear(box);
  box.appendChild(el("h2", letter + " " + page.title));
  box.appendChild(pager(box, page, f => showBoard(letter, f)));
  box.appendChild(table(messageColumns, page.items, async row => {
    const again = () => { clear($("message-view")); showBoard(letter, from); };
    showMessage($("message-view"), await api("/api/bulletin?b=" + letter + "&n=" + row.record),
      actionButton("message-view-delete", "delete", { do: "delete", board: letter, n: row.record },
        "Delete bulletin " + letter + " " + row.number + "?", again));
  }));
  const expire = el("form");
  expire.id = "board-expire";
  const days = el("input");
  days.id = "expire-days"; days.type = "number"; days.min = "0"; days.value = "90";
  expire.appendChild(el("span", "expire the bulletins older than "));
  expire.appendChild(days);
  expire.appendChild(el("span", " days "));
  const go = el("button", "expire");
  go.id = "expire-go";
  expire.appendChild(go);
  expire.addEventListener("submit", ev => {
    ev.preventDefault();
    act({ do: "expire", board: letter, days: days.value },
      "Delete the bulletins of board " + letter + " older than " + days.value + " days?", () => showBoard(letter, from));
  });
  box.appendChild(expire);
}

async function showBoards() {
  const b = await api("/api/boards");
  const box = $("boards-list");
  clear(box);
  box.appendChild(table([["board", "letter"], ["title", "title"], ["messages", "count"]], b.boards,
    row => showBoard(row.letter, 0)));
}

const userColumns = [["record", "record"], ["call", "call"], ["name", "name"], ["address", "address"],
  ["last access", "last_date"], ["visits", "access_count"]];

async function showUser(row) {
  const u = await api("/api/user?n=" + row.record);
  const box = $("user-detail");
  clear(box);
  const fields = [["record", u.record], ["number", u.number], ["active", u.active ? "yes" : "deleted"],
    ["call", u.call], ["name", u.name], ["address", u.address], ["registered", u.entry_date],
    ["last access", u.last_date + " " + u.last_time], ["visits", u.access_count], ["macro", u.macro]];
  const t = el("table");
  for (const f of fields) { const tr = el("tr"); tr.appendChild(el("th", f[0])); tr.appendChild(el("td", f[1])); t.appendChild(tr); }
  box.appendChild(t);
  box.appendChild(el("h3", "profile"));
  box.appendChild(el("pre", u.profile || "(none)"));
  if (u.active)
    box.appendChild(actionButton("user-detail-delete", "delete registration", { do: "user-delete", call: u.call },
      "Delete the registration of " + u.call + "?", () => { showUser(row); showUsers(1); }));
}

async function showUsers(from) {
  const page = await api("/api/users?from=" + from);
  const box = $("users-list");
  clear(box);
  box.appendChild(pager(box, page, showUsers));
  box.appendChild(table(userColumns, page.items, showUser));
}

$("user-search").addEventListener("submit", async ev => {
  ev.preventDefault();
  const call = $("user-call").value.trim();
  if (!call) { showUsers(1); return; }
  const box = $("users-list");
  clear(box);
  const found = [];
  let from = 1;
  const note = el("div", "searching..."); box.appendChild(note);
  do {
    const r = await api("/api/users/search?call=" + encodeURIComponent(call) + "&from=" + from);
    found.push(...r.items);
    from = r.next;
  } while (from && found.length < 50);
  note.textContent = found.length + " found";
  box.appendChild(table(userColumns, found, showUser));
});

async function showMailbox(call, from) {
  const page = await api("/api/mailbox?call=" + encodeURIComponent(call) + (from ? "&from=" + from : ""));
  const box = $("mailbox-page");
  clear(box);
  box.appendChild(el("h2", "mailbox " + call));
  box.appendChild(pager(box, page, f => showMailbox(call, f)));
  box.appendChild(table(messageColumns, page.items, async row => {
    const again = () => { clear($("mail-view")); showMailbox(call, from); };
    showMessage($("mail-view"), await api("/api/mail?call=" + encodeURIComponent(call) + "&n=" + row.record),
      actionButton("mail-view-delete", "delete", { do: "mail-delete", call: call, n: row.record },
        "Delete mail " + row.number + " of " + call + "?", again));
  }));
}

function callList(box, names, onclick) {
  clear(box);
  for (const c of names.calls) {
    const b = el("button", c);
    b.addEventListener("click", () => onclick(c));
    box.appendChild(b);
  }
  if (names.more) box.appendChild(el("span", "(more not shown)"));
}

async function showSentLog(call, from) {
  const page = await api("/api/sentlog?call=" + encodeURIComponent(call) + (from ? "&from=" + from : ""));
  const box = $("sent-log-page");
  clear(box);
  box.appendChild(el("h2", "sent by " + call));
  box.appendChild(pager(box, page, f => showSentLog(call, f)));
  box.appendChild(table([["No.", "record"], ["to", "to"], ["date", "date"], ["time", "time"],
    ["subject", "subject"], ["size", "size"], ["read on", "read_date"], ["at", "read_time"]], page.items));
}

let logBefore = [];
async function showLog(before) {
  const call = $("log-call").value.trim(), date = $("log-date").value.trim();
  const page = await api("/api/log?before=" + before + "&call=" + encodeURIComponent(call) + "&date=" + encodeURIComponent(date));
  const box = $("log-page");
  clear(box);
  const bar = el("div", page.lines + " lines ");
  const newer = el("button", "newer"); newer.disabled = logBefore.length === 0;
  newer.addEventListener("click", () => showLog(logBefore.pop() || 0));
  const older = el("button", "older"); older.disabled = !page.next_before;
  older.addEventListener("click", () => { logBefore.push(before); showLog(page.next_before); });
  bar.appendChild(newer); bar.appendChild(older);
  box.appendChild(bar);
  box.appendChild(table([["serial", "serial"], ["date", "date"], ["in", "in"], ["out", "out"],
    ["length", "duration"], ["call", "call"], ["port", "port"], ["end", "reason"]], page.entries));
}
$("log-filter").addEventListener("submit", ev => { ev.preventDefault(); logBefore = []; showLog(0); });

const SVG = "http://www.w3.org/2000/svg";
function bars(box, values, labels, every) {
  clear(box);
  const w = 24, h = 120, max = Math.max(1, ...values);
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("width", values.length * w + 40);
  svg.setAttribute("height", h + 40);
  values.forEach((v, i) => {
    const r = document.createElementNS(SVG, "rect");
    const bh = Math.round(v / max * h);
    r.setAttribute("x", 30 + i * w); r.setAttribute("y", 10 + h - bh);
    r.setAttribute("width", w - 4); r.setAttribute("height", bh);
    const tip = document.createElementNS(SVG, "title"); tip.textContent = labels[i] + ": " + v;
    r.appendChild(tip);
    svg.appendChild(r);
    if (i % every === 0) {
      const t = document.createElementNS(SVG, "text");
      t.setAttribute("x", 30 + i * w); t.setAttribute("y", h + 25); t.textContent = labels[i];
      svg.appendChild(t);
    }
  });
  const top = document.createElementNS(SVG, "text");
  top.setAttribute("x", 0); top.setAttribute("y", 18); top.textContent = max;
  svg.appendChild(top);
  box.appendChild(svg);
}

async function showVisits() {
  const v = await api("/api/visits");
  bars($("chart-days"), v.days, v.day_labels, 5);
  bars($("chart-hours"), v.hours, v.hours.map((_, i) => String(i).padStart(2, "0")), 3);
}

const views = {
  console: () => {},
  users: () => showUsers(1),
  boards: showBoards,
  mail: async () => callList($("mailboxes"), await api("/api/mailboxes"), c => showMailbox(c, 0)),
  sent: async () => callList($("sent-logs"), await api("/api/sentlogs"), c => showSentLog(c, 0)),
  log: () => { logBefore = []; showLog(0); },
  visits: showVisits,
  errors: async () => { const e = await api("/api/errors"); $("error-text").textContent = e.text || "(empty)"; },
};
for (const b of document.querySelectorAll("#tabs button[data-tab]")) {
  b.addEventListener("click", () => {
    for (const v of document.querySelectorAll(".view")) v.hidden = true;
    $("view-" + b.dataset.tab).hidden = false;
    views[b.dataset.tab]();
  });
}

start();
