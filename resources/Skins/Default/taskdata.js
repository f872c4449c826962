// Shared by the task list, task detail and page thumbnail pages: reads a data
// file the program wrote into its temp folder and builds tables from it.
// Every value is put into the page as text, never as markup.
"use strict";

// The data file: ?data=PATH when given, else temp/NAME two folders up (the
// skin lies in Skins/<skin>/ below the program folder).
function dataFileUrl(name) {
  var match = /[?&]data=([^&]*)/.exec(window.location.search);
  if (match) return decodeURIComponent(match[1]);
  return "../../temp/" + name;
}

function readDataFile(name, done) {
  var request = new XMLHttpRequest();
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    // file:// answers with status 0.
    if (request.status === 0 || request.status === 200) done(request.responseText, null);
    else done(null, "status " + request.status);
  };
  try {
    request.open("GET", dataFileUrl(name), true);
    request.send();
  } catch (e) {
    done(null, String(e));
  }
}

function dataLines(text) {
  return text.split(/\r?\n/).filter(function (l) { return l.length > 0; });
}

// A header line: names separated by commas.
function parseHeader(line) {
  return line.split(",");
}

// A data line: a bare field runs to the next `,"`; a quoted field ends only at
// a quote followed by `,"` or by the end of the line, so quotes and commas
// inside values (which the program does not escape) stay inside them.
function parseDataLine(line) {
  var fields = [];
  var i = 0;
  while (i < line.length) {
    if (line.charAt(i) === '"') {
      var end = -1;
      for (var q = line.indexOf('"', i + 1); q >= 0; q = line.indexOf('"', q + 1)) {
        if (q === line.length - 1 || line.substr(q + 1, 2) === ',"') { end = q; break; }
      }
      if (end < 0) end = line.length;
      fields.push(line.substring(i + 1, end));
      i = end + 2;
    } else {
      var next = line.indexOf(',"', i);
      if (next < 0) next = line.length;
      fields.push(line.substring(i, next));
      i = next + 1;
    }
  }
  return fields;
}

// file:// address of a local path, each segment encoded ("#", "?", "%").
function fileUrl(path) {
  return "file://" + path.split("/").map(encodeURIComponent).join("/");
}

// Only web addresses become links; anything else stays text.
function isWebUrl(url) {
  return /^https?:\/\//i.test(url);
}

function el(tag, text, className) {
  var node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function link(text, href) {
  var a = el("a", text);
  a.href = href;
  return a;
}

function showMessage(text) {
  var box = document.getElementById("message");
  box.textContent = text;
  box.style.display = "block";
}

// Clicking a column head sorts by it; again reverses. Numbers sort as numbers.
function makeSortable(table, rows, columns, render) {
  var state = { column: -1, descending: false };
  var head = table.tHead.rows[0];
  columns.forEach(function (column, index) {
    var th = head.cells[index];
    th.addEventListener("click", function () {
      state.descending = state.column === index ? !state.descending : false;
      state.column = index;
      rows.sort(function (a, b) {
        var x = column.key(a), y = column.key(b);
        var r = typeof x === "number" && typeof y === "number" ? x - y
              : String(x).localeCompare(String(y), undefined, { numeric: true, sensitivity: "base" });
        return state.descending ? -r : r;
      });
      for (var i = 0; i < head.cells.length; i++) head.cells[i].removeAttribute("data-sort");
      th.setAttribute("data-sort", state.descending ? "down" : "up");
      render();
    });
  });
}
