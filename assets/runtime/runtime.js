// The page runtime of Elvane desktop. The whole user interface is rendered in
// C++; this script only shows it and reports what the user does:
//
// - "elvane:render" events (from the bridge script) carry the HTML of the
//   root element, which is morphed in place with morphdom so focus, selection
//   and what the user is typing survive; "elvane:render-region" events the
//   content of one region (data-region), morphed the same way;
// - delegated click, input, change, keydown, focus-out and submit events of
//   elements carrying data-on-* handler ids go back as JSON messages;
// - the shell's window-wide keys, link clicks meant for the browser, and
//   data-autofocus are decided here, where default actions can still be
//   suppressed.
//
// Messages go to C++ as "elvane:send" events whose detail is the JSON text.

const root = document.getElementById('root');

function send(message) {
  document.dispatchEvent(new CustomEvent('elvane:send', { detail: JSON.stringify(message) }));
}

// --- Rendering --------------------------------------------------------------

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number',
  'date', 'time', 'datetime-local', 'month', 'week']);

// A field whose typed value belongs to the user while it has the focus (the
// focus it had when the render began: moving a keyed row blurs its fields).
function keepsTypedValue(element, focused) {
  if (element !== focused) return false;
  if (element.tagName === 'TEXTAREA') return true;
  if (element.tagName !== 'INPUT') return false;
  return TEXT_INPUT_TYPES.has((element.getAttribute('type') || '').toLowerCase());
}

let autofocused = new WeakSet();

function applyAutofocus() {
  const marked = root.querySelectorAll('[data-autofocus]');
  let target = null;
  for (const element of marked) {
    if (!autofocused.has(element) && !target) target = element;
  }
  autofocused = new WeakSet(marked);
  if (target && target !== document.activeElement) target.focus();
}

// C++ means to write over what is typed when it raises the field's revision
// (data-set-value="N"); the same revision again leaves the typing alone.
function overwritesTypedValue(fromElement, toElement) {
  return toElement.hasAttribute('data-set-value') &&
    toElement.getAttribute('data-set-value') !== fromElement.getAttribute('data-set-value');
}

// List rows are matched by their key (data-key), everything else as morphdom
// does by default (id, then position).
function nodeKey(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return undefined;
  return node.getAttribute('data-key') || node.id || undefined;
}

// The focused element and its selection, to put back when the morph moved it.
function saveFocus() {
  const element = document.activeElement;
  if (!element || element === document.body || !root.contains(element)) return null;
  let selection = null;
  try {
    if (typeof element.selectionStart === 'number') {
      selection = [element.selectionStart, element.selectionEnd, element.selectionDirection];
    }
  } catch {
    // Fields without a text selection (email, number) throw here.
  }
  return { element, selection };
}

function restoreFocus(saved) {
  if (!saved || saved.element === document.activeElement || !root.contains(saved.element)) return;
  saved.element.focus({ preventScroll: true });
  if (!saved.selection) return;
  try {
    saved.element.setSelectionRange(...saved.selection);
  } catch {
    // The field's type changed to one without a selection.
  }
}

// Keyed rows are put where the new render has them before the morph: rows
// whose key it no longer has leave, and a row it adds goes in before the row
// that follows it. morphdom itself would scan past every row after an added
// one and then move each of them back into place (a long list whose view
// moved on), blurring the focused one on the way.
function placeKeyedRows(target, next) {
  const kept = new Set();
  for (const element of next.querySelectorAll('[data-key]')) kept.add(element.getAttribute('data-key'));
  const old = new Map();
  for (const element of target.querySelectorAll('[data-key]')) {
    const key = element.getAttribute('data-key');
    if (kept.has(key)) old.set(key, element);
    else element.remove();
  }
  if (old.size === 0) return;
  const parents = new Set();
  for (const element of next.querySelectorAll('[data-key]')) parents.add(element.parentElement);
  for (const parent of parents) {
    let following = null;  // the page's element of the nearest keyed row after this one
    for (let row = parent.lastElementChild; row; row = row.previousElementSibling) {
      const key = row.getAttribute('data-key');
      if (!key) continue;
      if (old.has(key)) {
        following = old.get(key);
      } else if (following) {
        const added = row.cloneNode(true);
        following.parentNode.insertBefore(added, following);
        following = added;
      }
    }
  }
}

// Morphs the content of `target` (the root, or a region in it) into `html`.
function render(html, target = root) {
  const next = document.createElement(target.tagName);
  next.innerHTML = html;
  const focus = saveFocus();
  placeKeyedRows(target, next);
  const focused = focus && focus.element;
  morphdom(target, next, {
    childrenOnly: true,
    getNodeKey: nodeKey,
    onBeforeElUpdated(fromElement, toElement) {
      if (fromElement.isEqualNode(toElement)) return false;
      if (keepsTypedValue(fromElement, focused) && !overwritesTypedValue(fromElement, toElement)) {
        // morphdom copies the new value onto the field; hand it the typed one.
        toElement.value = fromElement.value;
        if (toElement.tagName === 'INPUT') toElement.setAttribute('value', fromElement.value);
      }
      return true;
    },
  });
  restoreFocus(focus);
  applyAutofocus();
  noteAnsweredInput();
  if (root.querySelector('[data-on-viewport]')) reportViewportsSoon();
}

document.addEventListener('elvane:render', (event) => {
  if (typeof event.detail === 'string') render(event.detail);
});

// C++ sends a region alone only after a whole render that drew it.
document.addEventListener('elvane:render-region', (event) => {
  if (typeof event.detail !== 'string') return;
  const lineBreak = event.detail.indexOf('\n');
  if (lineBreak < 0) return;
  const name = event.detail.slice(0, lineBreak);
  const region = [...root.querySelectorAll('[data-region]')].find((e) => e.getAttribute('data-region') === name);
  if (region) render(event.detail.slice(lineBreak + 1), region);
});

// --- Events -----------------------------------------------------------------

// The nearest element (from the event's target up to the root) carrying the
// handler attribute, and its id.
function handlerOf(event, attribute) {
  const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
  if (!start) return null;
  const element = start.closest('[' + attribute + ']');
  if (!element || !root.contains(element)) return null;
  const text = element.getAttribute(attribute);
  if (!/^[1-9][0-9]{0,15}$/.test(text)) return null;
  return { element, id: Number(text) };
}

function valueOf(element) {
  return typeof element.value === 'string' ? element.value : '';
}

document.addEventListener('click', (event) => {
  const found = handlerOf(event, 'data-on-click');
  if (!found) return;
  send({ type: 'click', handler: found.id });
});

document.addEventListener('input', (event) => {
  const found = handlerOf(event, 'data-on-input');
  if (!found) return;
  const message = { type: 'input', handler: found.id, value: valueOf(found.element) };
  const probe = probeInput(event, found.element);
  if (probe) message.probe = probe;
  send(message);
});

document.addEventListener('change', (event) => {
  const found = handlerOf(event, 'data-on-change');
  if (!found) return;
  send({ type: 'change', handler: found.id, value: valueOf(found.element), checked: !!found.element.checked });
});

document.addEventListener('keydown', (event) => {
  if (handleShellKey(event) || handleRowKey(event)) return;
  const found = handlerOf(event, 'data-on-keydown');
  if (!found) return;
  send({
    type: 'keydown', handler: found.id, key: event.key, value: valueOf(found.element),
    shift: event.shiftKey, ctrl: event.ctrlKey, alt: event.altKey, meta: event.metaKey,
  });
});

document.addEventListener('focusout', (event) => {
  const found = handlerOf(event, 'data-on-focusout');
  if (!found) return;
  send({ type: 'focusout', handler: found.id, value: valueOf(found.element) });
});

document.addEventListener('submit', (event) => {
  // Forms never navigate; C++ decides what a submit does.
  event.preventDefault();
  const found = handlerOf(event, 'data-on-submit');
  if (!found) return;
  send({ type: 'submit', handler: found.id });
});

// --- Long lists ---------------------------------------------------------------

// A long list draws only the rows in view and a margin (data-on-viewport); it
// hears where it stands in the box it scrolls in, the average height of its
// rows as drawn and which row holds the focus, at most once a frame and only
// when that changed.

const viewportsSent = new WeakMap();  // list element -> the last report's text
let viewportsDue = false;

function reportViewportsSoon() {
  if (viewportsDue) return;
  viewportsDue = true;
  requestAnimationFrame(() => {
    viewportsDue = false;
    reportViewports();
  });
}

// The nearest ancestor that scrolls, or null for the document itself.
function scrollBoxOf(element) {
  for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return box;
  }
  return null;
}

function reportViewports() {
  for (const list of root.querySelectorAll('[data-on-viewport]')) {
    const text = list.getAttribute('data-on-viewport');
    if (!/^[1-9][0-9]{0,15}$/.test(text)) continue;
    const box = scrollBoxOf(list);
    const boxTop = box ? box.getBoundingClientRect().top + box.clientTop : 0;
    const height = box ? box.clientHeight : window.innerHeight;
    let rows = 0;
    let rowsHeight = 0;
    let focusedKey = '';
    const active = document.activeElement;
    for (const row of list.children) {
      // Rows carry a key; the spacers standing in for the rest are hidden.
      if (!row.hasAttribute('data-key') || row.getAttribute('aria-hidden') === 'true') continue;
      rows += 1;
      rowsHeight += row.getBoundingClientRect().height;
      if (active && row.contains(active)) focusedKey = row.getAttribute('data-key');
    }
    const message = {
      type: 'viewport', handler: Number(text),
      top: Math.round(boxTop - list.getBoundingClientRect().top), height: Math.round(height),
      rowHeight: rows ? Math.round(rowsHeight / rows * 100) / 100 : 0, value: focusedKey,
    };
    const report = JSON.stringify(message);
    if (viewportsSent.get(list) === report) continue;
    viewportsSent.set(list, report);
    send(message);
  }
}

document.addEventListener('scroll', reportViewportsSoon, { capture: true, passive: true });
document.addEventListener('focusin', () => {
  if (root.querySelector('[data-on-viewport]')) reportViewportsSoon();
});
window.addEventListener('resize', reportViewportsSoon);

// --- Window-wide keys of the shell ------------------------------------------

function typingInField() {
  const active = document.activeElement;
  if (!active) return false;
  return active.tagName === 'INPUT' || active.tagName === 'SELECT' || active.tagName === 'TEXTAREA' ||
    active.isContentEditable;
}

// F1 and Control/Command+? list the keys, wherever the focus is; "/" and
// Control/Command+K or +F open search, "q" without Control/Command quick add,
// while no field has the focus. All only while the shell says so (data-shell-keys).
function handleShellKey(event) {
  if (event.defaultPrevented || event.isComposing) return false;
  if (!root.querySelector('[data-shell-keys]')) return false;
  const commandKey = event.ctrlKey || event.metaKey;
  let command = null;
  const letter = event.key.toLowerCase();
  if (event.key === 'F1' || (commandKey && (event.key === '?' || (event.shiftKey && event.key === '/')))) {
    command = 'shortcuts';
  } else if (!typingInField()) {
    if (event.key === '/' && !commandKey) command = 'search';
    else if ((letter === 'k' || letter === 'f') && commandKey) command = 'search';
    else if ((event.key === 'q' || event.key === 'Q') && !commandKey && !event.shiftKey) command = 'quick-add';
  }
  if (!command) return false;
  event.preventDefault();
  send({ type: 'command', value: command });
  return true;
}

// --- Moving between rows ---------------------------------------------------

// Up and Down move the focus to the row before or after the focused one in a
// list marked data-rows, whose value is the selector of its rows' focus
// targets ("li[tabindex]", "li input"); rows hidden from readers (the spacers
// of a long list) are passed over. At either end the focus stays.
function handleRowKey(event) {
  if (event.defaultPrevented || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return false;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return false;
  const active = document.activeElement;
  const list = active && active !== document.body && active.closest('[data-rows]');
  if (!list || !root.contains(list)) return false;
  let targets;
  try {
    targets = [...list.querySelectorAll(list.getAttribute('data-rows'))];
  } catch {
    return false;  // not a selector
  }
  targets = targets.filter((target) => !target.closest('[aria-hidden="true"]'));
  const at = targets.findIndex((target) => target === active || target.contains(active));
  if (at < 0) return false;
  event.preventDefault();
  const next = targets[at + (event.key === 'ArrowDown' ? 1 : -1)];
  if (next) next.focus();
  return true;
}

// --- Links meant for the browser ---------------------------------------------

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

// The link's own target, or failing that the base element's; keywords such as
// "_blank" are matched without regard to case, as the browser does.
function linkTarget(link) {
  if (link.hasAttribute('target')) return link.getAttribute('target').toLowerCase();
  const base = document.querySelector('base[target]');
  return base ? base.getAttribute('target').toLowerCase() : '';
}

// Primary clicks nothing else has handled, without Command or Option held, on
// a link for a new window (or with Control or Shift held) to a web, mail or
// phone address open outside the window. Runs on window, after every handler
// on the way up.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const start = event.target instanceof Element ? event.target : null;
  const link = start && start.closest('a[href], area[href]');
  if (!link) return;
  if (linkTarget(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  let address;
  try {
    address = new URL(link.getAttribute('href'), document.baseURI);
  } catch {
    return;
  }
  if (!EXTERNAL_SCHEMES.has(address.protocol)) return;
  event.preventDefault();
  send({ type: 'open-external', value: address.href });
});

// --- Latency probe -----------------------------------------------------------

// When the host runs with its latency probe on (it marks the document), each
// input event in an overlay's field gets a number, sent with the input. A
// render that shows the answer to input N carries data-answers="N" (and in
// data-waited the milliseconds C++ spent waiting on purpose: a pause, a
// server); once the frame with that render has been drawn, the time from the
// event to that frame goes to the host. Inputs overtaken by a later one before
// their answer showed are never reported.

let probeCount = 0;
const probeStarts = new Map();  // input number -> { overlay, start }
let probeReported = 0;

function probeInput(event, element) {
  if (!document.documentElement.hasAttribute('data-latency-probe')) return 0;
  const dialog = element.closest('.qa[aria-label]');
  if (!dialog) return 0;
  probeCount += 1;
  probeStarts.set(probeCount, { overlay: dialog.getAttribute('aria-label'), start: event.timeStamp });
  return probeCount;
}

// After the rendering step of the next frame: rAF runs just before it, and a
// message posted from there is handled just after it.
function afterNextFrame(fn) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(null);
  });
}

function noteAnsweredInput() {
  if (probeStarts.size === 0) return;
  const answering = root.querySelector('[data-answers]');
  if (!answering) return;
  const number = Number(answering.getAttribute('data-answers'));
  if (!(number > probeReported) || !probeStarts.has(number)) return;
  probeReported = number;
  const { overlay, start } = probeStarts.get(number);
  for (const key of probeStarts.keys()) if (key <= number) probeStarts.delete(key);
  const waited = Number(answering.getAttribute('data-waited')) || 0;
  afterNextFrame((painted) => send({ type: 'latency', overlay, input: number, ms: painted - start, waited }));
}

send({ type: 'ready' });
