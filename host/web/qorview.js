// qorview.js: the viewer control in a web page.
//
//   const view = await QorView.attach(canvas, {src: 'catalogue.cgm'});
//   await view.GoHome();                          // a method by name
//   const size = await view.ViewSize;             // a property get
//   view.ViewSize = 200;                          // a property put
//   await view.zoom(2);                           // twice as large, about the middle
//   view.addEventListener('ObjectHit', e => console.log(e.args));
//   const doc = await view.getWebCGMDocument();   // DOM objects as proxies
//   const pic = await doc.firstPicture;
//   const part = await pic.getAppStructureById('casing');
//   console.log(await part.getAppStructureAttr('name'), await part.nodeName);
//   await doc.addEventListener('click', e => console.log(e.type, e.target));
//
// (A test runs these lines as they stand, on the example catalogue.)
//
// The page talks to qorview-serve over a WebSocket (the token of the page's
// URL goes with it); the control's window is drawn into the canvas as the
// server sends the changed parts of it, and the pointer, the wheel and the
// keys over the canvas go to the control. Every call is a request answered
// asynchronously: methods and gets give promises; a failed call rejects
// with an Error whose `code` is the control's error number.
//
// The members are made from the control's own member table, which the
// server sends when the socket opens: whatever the control declares, the
// page can call. Objects the control gives back (the WebCGM DOM's) are
// proxies: any member name is callable (`obj.name(args)`), awaited as it
// stands it is a property get (`await obj.name`), assigned it is a put;
// `obj.release()` lets the control free it (it is also freed when the
// proxy is collected). A function (or an object with handleEvent) handed
// to the control, as to the DOM's addEventListener, is called back with
// the event as a plain record: type, target (a node's proxy, or null),
// button, numPressed, clientX, clientY and the modifier keys. The call
// comes after the control acted, so it cannot prevent the default.
//
// A view attached without options.fragment follows the page URL's
// fragment: "page.html#id(part12)" opens the drawing on that part, and a
// later change of the fragment alone (a link to "#id(part7)" on the page,
// the browser's back button) shows the part it names, as a browser shows
// the part of a page a fragment names. The view then fires 'fragment' with
// the fragment in e.fragment.
//
// The control's own menus (its context menu, the menu of a part's links,
// the tool menu), its dialogs (About, Preferences, Search and their
// choosers) and its file choosers are drawn by the page as elements of
// its own (classes qorview-menu, qorview-dialog, qorview-chooser) over the
// canvas, and what the person chooses there goes back to the control. A
// file chooser offers the files of the server's folder only. The view
// fires 'menu', 'dialog' and 'chooser' as each opens (e.element). Attached
// with options.ui false, the page draws none of them, and the control
// opens none.
//
// A link the drawing follows to another document is the page's to follow:
// a drawing of the server's folder opens in the server's page of it, a page
// of the folder or a web page as it stands, in the window or frame the
// link names ("_blank" a new window, "_top", "_parent", "_self", a frame's
// name; replacing the page otherwise). The view fires 'navigate' first
// (e.href, e.frame): a listener that calls preventDefault() follows the
// link itself.
(function (global) {
  'use strict';

  class Connection {
    constructor(url) {
      this.socket = new WebSocket(url);
      this.socket.binaryType = 'arraybuffer';
      this.nextId = 1;
      this.pending = new Map();
      // The page's listeners the control holds, by number both ways.
      this.listenerIds = new Map();
      this.listeners = new Map();
      this.onHello = null;
      this.onEvent = null;
      this.onFrame = null;
      this.onTip = null;
      this.onCursor = null;
      this.onUi = null;
      this.onClose = null;
      this.released = new FinalizationRegistry((handle) => {
        if (this.socket.readyState === WebSocket.OPEN) this.send({op: 'release', obj: handle});
      });
      this.socket.onmessage = (m) => this.receive(m.data);
      this.socket.onclose = () => {
        const error = new Error('the viewer connection closed');
        for (const p of this.pending.values()) p.reject(error);
        this.pending.clear();
        if (this.onClose) this.onClose();
      };
    }
    send(message) {
      const id = this.nextId++;
      message.id = id;
      const answered = new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
      this.socket.send(JSON.stringify(message, (key, value) => {
        if (value && value.$isQorViewObject) return {$obj: value.$obj};
        if (key !== '' && (typeof value === 'function' ||
            (value && typeof value === 'object' && typeof value.handleEvent === 'function')))
          return {$listener: this.listenerNumber(value)};
        return value;
      }));
      return answered;
    }
    listenerNumber(listener) {
      let n = this.listenerIds.get(listener);
      if (n === undefined) {
        n = this.listenerIds.size + 1;
        this.listenerIds.set(listener, n);
        this.listeners.set(n, listener);
      }
      return n;
    }
    receive(data) {
      if (data instanceof ArrayBuffer) {
        if (this.onFrame) this.onFrame(data);
        return;
      }
      const m = JSON.parse(data);
      if (m.type === 'reply') {
        const p = this.pending.get(m.id);
        if (!p) return;
        this.pending.delete(m.id);
        if ('error' in m) {
          const e = new Error(m.error);
          e.code = m.code;
          p.reject(e);
        } else {
          p.resolve(this.revive(m.value));
        }
      } else if (m.type === 'event') {
        if (this.onEvent) this.onEvent(m.name, m.args.map((a) => this.revive(a)));
      } else if (m.type === 'tip') {
        if (this.onTip) this.onTip(m);
      } else if (m.type === 'listener') {
        const listener = this.listeners.get(m.listener);
        const event = m.event;
        event.target = this.revive(event.target);
        try {
          if (typeof listener === 'function') listener(event);
          else if (listener) listener.handleEvent(event);
        } catch (e) {
          console.error(e);
        }
      } else if (m.type === 'cursor') {
        if (this.onCursor) this.onCursor(m);
      } else if (m.type === 'menu' || m.type === 'dialog' || m.type === 'chooser' || m.type === 'navigate') {
        if (this.onUi) this.onUi(m);
      } else if (m.type === 'hello') {
        if (this.onHello) this.onHello(m);
      } else if (m.type === 'error') {
        console.error('qorview: ' + m.error);
      }
    }
    revive(value) {
      if (value && typeof value === 'object' && typeof value.$obj === 'number')
        return this.proxy(value.$obj);
      return value;
    }
    invoke(obj, name, kind, args) {
      return this.send({op: 'invoke', obj, name, kind, args});
    }
    proxy(handle) {
      const conn = this;
      const p = new Proxy({}, {
        get(target, prop) {
          if (prop === '$obj') return handle;
          if (prop === '$isQorViewObject') return true;
          // Not a promise itself: awaiting the object gives the object.
          if (typeof prop !== 'string' || prop === 'then' || prop === 'toJSON') return undefined;
          if (prop === 'release') return () => conn.send({op: 'release', obj: handle});
          const call = (...args) => conn.invoke(handle, prop, 'method', args);
          call.then = (ok, fail) => conn.invoke(handle, prop, 'get', []).then(ok, fail);
          return call;
        },
        set(target, prop, value) {
          conn.invoke(handle, prop, 'put', [value]).catch((e) => console.error('qorview: ' + e.message));
          return true;
        },
      });
      this.released.register(p, handle);
      return p;
    }
  }

  // A picture the control sent (a tool's, a dialog's image) as a canvas.
  function picture(p) {
    const c = document.createElement('canvas');
    c.width = p.width;
    c.height = p.height;
    const bytes = Uint8ClampedArray.from(atob(p.rgba), (ch) => ch.charCodeAt(0));
    c.getContext('2d').putImageData(new ImageData(bytes, p.width, p.height), 0, 0);
    c.style.display = 'block';
    return c;
  }

  // The control in one canvas: its members, its events, its pixels.
  class View extends EventTarget {
    constructor(canvas, connection) {
      super();
      this.canvas = canvas;
      this.connection = connection;
      this.context = canvas.getContext('2d');
      this.frames = Promise.resolve();
      this.framesDrawn = 0;
      connection.onFrame = (data) => {
        // In order: a later rectangle may cover an earlier one.
        this.frames = this.frames.then(() => this.draw(data)).catch((e) => console.error(e));
      };
      // The engine's tip (an object's screen tip, a tool-bar button's
      // text) shows in an element of the page's over the canvas, where the
      // control places it; the view fires 'tip' with e.text ('' hidden).
      this.tip = null;
      connection.onTip = (m) => {
        if (m.text && !this.tip) {
          this.tip = document.createElement('div');
          this.tip.className = 'qorview-tip';
          Object.assign(this.tip.style, {position: 'absolute', pointerEvents: 'none', whiteSpace: 'pre',
            background: '#ffffe1', color: '#000', border: '1px solid #000', font: '12px sans-serif',
            padding: '1px 3px', zIndex: 1000});
          document.body.appendChild(this.tip);
        }
        if (this.tip) {
          this.tip.textContent = m.text;
          this.tip.hidden = !m.text;
          const r = this.canvas.getBoundingClientRect();
          this.tip.style.left = (global.scrollX + r.left + this.canvas.clientLeft +
                                 m.x * r.width / this.canvas.width) + 'px';
          this.tip.style.top = (global.scrollY + r.top + this.canvas.clientTop +
                                m.y * r.height / this.canvas.height) + 'px';
        }
        const e = new Event('tip');
        e.text = m.text;
        this.dispatchEvent(e);
      };
      // The control's cursor over the canvas, as the CSS cursor of the same
      // meaning; cursorId is the control's own id of it (0 none).
      this.cursorId = 0;
      connection.onCursor = (m) => {
        this.cursorId = m.id;
        canvas.style.cursor = m.css;
      };
      connection.onEvent = (name, args) => {
        const e = new Event(name);
        e.args = args;
        this.dispatchEvent(e);
      };
      this.menu = null;
      this.dialog = null;
      this.chooser = null;
      connection.onUi = (m) => {
        if (m.type === 'menu') this.showMenu(m);
        else if (m.type === 'dialog') this.showDialog(m);
        else if (m.type === 'chooser') this.showChooser(m);
        else this.follow(m);
      };
    }
    // Where a point of the control's window lies on the page.
    pagePoint(x, y) {
      const r = this.canvas.getBoundingClientRect();
      return {left: global.scrollX + r.left + this.canvas.clientLeft + x * r.width / this.canvas.width,
              top: global.scrollY + r.top + this.canvas.clientTop + y * r.height / this.canvas.height};
    }
    fire(type, fields) {
      const e = new Event(type, {cancelable: true});
      Object.assign(e, fields);
      return this.dispatchEvent(e);
    }
    // The control's pop-up menu at its point; a submenu opens beside its
    // entry. A choice, a click elsewhere or Escape ends it.
    showMenu(m) {
      this.closeMenu();
      const answer = (choice) => {
        if (!this.menu || this.menu.serial !== m.serial) return;
        this.closeMenu();
        this.connection.send({op: 'menu', serial: m.serial, choice});
      };
      const box = (items, left, top) => {
        const list = document.createElement('div');
        list.className = 'qorview-menu';
        list.setAttribute('role', 'menu');
        Object.assign(list.style, {position: 'absolute', left: left + 'px', top: top + 'px', zIndex: 1001,
          background: '#f0f0f0', border: '1px solid #808080', boxShadow: '2px 2px 3px rgba(0,0,0,0.3)',
          font: '12px sans-serif', padding: '2px 0', minWidth: '120px', userSelect: 'none'});
        for (const item of items) {
          if (item.separator) {
            const line = document.createElement('hr');
            Object.assign(line.style, {margin: '3px 2px', border: 0, borderTop: '1px solid #a0a0a0'});
            list.appendChild(line);
            continue;
          }
          const entry = document.createElement('div');
          entry.className = 'qorview-menu-item';
          entry.setAttribute('role', 'menuitem');
          entry.dataset.id = item.id;
          Object.assign(entry.style, {padding: '2px 20px', whiteSpace: 'pre', position: 'relative',
            color: item.enabled ? '#000' : '#808080', cursor: item.enabled ? 'default' : 'not-allowed'});
          if (item.checked) entry.classList.add('checked');
          if (!item.enabled) entry.setAttribute('aria-disabled', 'true');
          const mark = document.createElement('span');
          mark.textContent = item.checked ? '\u2713' : '';
          Object.assign(mark.style, {position: 'absolute', left: '5px'});
          entry.appendChild(mark);
          if (item.picture) {
            entry.appendChild(picture(item.picture));
          } else {
            entry.appendChild(document.createTextNode(item.text.replace(/&(.)/g, '$1').replace('\t', '   ')));
          }
          if (item.items) entry.appendChild(document.createTextNode('  \u25B8'));
          entry.addEventListener('pointerenter', () => {
            for (const other of list.querySelectorAll(':scope > .qorview-menu-item')) other.style.background = '';
            if (item.enabled) entry.style.background = '#cce8ff';
            // One submenu open at a time, beside its entry.
            for (const sub of [...this.menu.boxes]) if (sub.depth > list.depth) { sub.remove(); this.menu.boxes.delete(sub); }
            if (item.items && item.enabled) {
              const r = entry.getBoundingClientRect();
              const sub = box(item.items, global.scrollX + r.right, global.scrollY + r.top - 3);
              sub.depth = list.depth + 1;
            }
          });
          entry.addEventListener('click', (e) => {
            e.stopPropagation();
            if (item.enabled && !item.items) answer(item.id);
          });
          list.appendChild(entry);
        }
        list.depth = 0;
        document.body.appendChild(list);
        this.menu.boxes.add(list);
        return list;
      };
      const at = this.pagePoint(m.x, m.y);
      this.menu = {serial: m.serial, boxes: new Set(), away: null, keys: null};
      const element = box(m.items, at.left, at.top);
      // A press outside the menu, or Escape, leaves it without a choice.
      this.menu.away = (e) => {
        if (![...this.menu.boxes].some((b) => b.contains(e.target))) answer(0);
      };
      this.menu.keys = (e) => { if (e.key === 'Escape') answer(0); };
      document.addEventListener('pointerdown', this.menu.away, true);
      document.addEventListener('keydown', this.menu.keys, true);
      this.fire('menu', {element, items: m.items});
    }
    closeMenu() {
      if (!this.menu) return;
      for (const b of this.menu.boxes) b.remove();
      document.removeEventListener('pointerdown', this.menu.away, true);
      document.removeEventListener('keydown', this.menu.keys, true);
      this.menu = null;
    }
    // A window of the page's over the canvas, with a title bar whose close
    // box (and Escape) cancels: the frame of dialogs and choosers.
    frame(className, title, width, height, cancel) {
      const outer = document.createElement('div');
      outer.className = className;
      outer.setAttribute('role', 'dialog');
      const r = this.canvas.getBoundingClientRect();
      Object.assign(outer.style, {position: 'absolute', zIndex: 1002, background: '#f0f0f0',
        border: '1px solid #606060', boxShadow: '3px 3px 6px rgba(0,0,0,0.35)', font: '12px sans-serif',
        left: Math.max(0, global.scrollX + r.left + (r.width - width) / 2) + 'px',
        top: Math.max(0, global.scrollY + r.top + (r.height - height - 22) / 2) + 'px'});
      const bar = document.createElement('div');
      Object.assign(bar.style, {background: '#3a6ea5', color: '#fff', padding: '3px 6px', fontWeight: 'bold',
        display: 'flex', justifyContent: 'space-between'});
      const name = document.createElement('span');
      name.className = 'qorview-title';
      name.textContent = title;
      const close = document.createElement('span');
      close.className = 'qorview-close';
      close.textContent = '\u00D7';
      close.style.cursor = 'pointer';
      close.addEventListener('click', cancel);
      bar.append(name, close);
      const body = document.createElement('div');
      Object.assign(body.style, {position: 'relative', width: width + 'px', height: height + 'px'});
      outer.append(bar, body);
      outer.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') { e.preventDefault(); cancel(); }
      });
      document.body.appendChild(outer);
      return {outer, body, title: name};
    }
    // The control's dialog as it stands: its controls at their places. It
    // is drawn again as the control changes it; what the person types stays
    // in the page until a button is pressed or a choice made, which send it.
    showDialog(d) {
      if (d.closed) {
        if (this.dialog) this.dialog.outer.remove();
        this.dialog = null;
        this.fire('dialogclose', {});
        return;
      }
      const shape = d.items.map((i) => i.id + i.kind).join(',');
      if (!this.dialog || this.dialog.id !== d.dialog || this.dialog.shape !== shape) {
        if (this.dialog) this.dialog.outer.remove();
        const send = (extra) => this.connection.send(Object.assign({op: 'dialog', dialog: d.dialog,
                                                                    values: this.dialogValues()}, extra));
        this.dialog = this.frame('qorview-dialog', d.title, d.width, d.height, () => send({cancel: true}));
        Object.assign(this.dialog, {id: d.dialog, shape, fields: new Map()});
        for (const item of d.items) {
          let el;
          if (item.kind === 'button') {
            el = document.createElement('button');
            el.addEventListener('click', () => send({click: item.id}));
          } else if (item.kind === 'check' || item.kind === 'radio') {
            el = document.createElement('label');
            const box = document.createElement('input');
            box.type = item.kind === 'check' ? 'checkbox' : 'radio';
            // The control keeps the state: the click goes to it, and its
            // answer shows the box as it now is.
            box.addEventListener('click', (e) => { e.preventDefault(); send({click: item.id}); });
            el.append(box, document.createTextNode(''));
            el.box = box;
          } else if (item.kind === 'edit') {
            el = document.createElement(item.multiline ? 'textarea' : 'input');
            el.addEventListener('keydown', (e) => {
              if (e.key === 'Enter' && !item.multiline) {
                const def = d.items.find((i) => i.kind === 'button' && i.default && i.enabled);
                if (def) send({click: def.id});
              }
            });
          } else if (item.kind === 'list' || item.kind === 'combo') {
            el = document.createElement('select');
            if (item.kind === 'list') el.size = Math.max(2, Math.floor(item.height / 16));
            el.addEventListener('change', () => send({}));
          } else if (item.kind === 'group') {
            el = document.createElement('fieldset');
            el.append(document.createElement('legend'));
          } else {
            el = document.createElement('div');
          }
          el.className = 'qorview-field qorview-' + item.kind;
          el.dataset.id = item.id;
          Object.assign(el.style, {position: 'absolute', left: item.x + 'px', top: item.y + 'px', width: item.width + 'px',
            height: item.height + 'px', boxSizing: 'border-box', margin: 0, font: 'inherit', overflow: 'hidden'});
          if (item.kind === 'group') el.style.padding = 0;
          if (item.kind === 'static') el.style.whiteSpace = 'pre-wrap';
          this.dialog.body.appendChild(el);
          this.dialog.fields.set(item.id, {el, item});
        }
      }
      this.dialog.title.textContent = d.title;
      for (const item of d.items) {
        const f = this.dialog.fields.get(item.id);
        if (!f) continue;
        f.item = item;
        const el = f.el;
        const text = (item.text || '').replace(/&(.)/g, '$1');
        if (item.picture) el.replaceChildren(picture(item.picture));
        else if (item.kind === 'button' || item.kind === 'static') el.textContent = text;
        else if (item.kind === 'group') el.firstChild.textContent = text;
        else if (item.kind === 'check' || item.kind === 'radio') {
          el.box.checked = item.checked;
          el.lastChild.textContent = ' ' + text;
        } else if (item.kind === 'edit') {
          // Not under the person's fingers.
          if (document.activeElement !== el) el.value = item.text;
        } else if (item.kind === 'list' || item.kind === 'combo') {
          el.replaceChildren(...item.entries.map((t) => new Option(t)));
          el.selectedIndex = item.selected;
        }
        if ('disabled' in el) el.disabled = !item.enabled;
        if (el.box) el.box.disabled = !item.enabled;
      }
      this.fire('dialog', {element: this.dialog.outer, title: d.title});
    }
    dialogValues() {
      const values = [];
      if (!this.dialog) return values;
      for (const {el, item} of this.dialog.fields.values()) {
        if (!item.enabled) continue;
        if (item.kind === 'edit') values.push({id: item.id, text: el.value});
        else if ((item.kind === 'list' || item.kind === 'combo') && el.selectedIndex >= 0)
          values.push({id: item.id, selected: el.selectedIndex});
      }
      return values;
    }
    // A file chooser over the server's folder: its files (those the
    // chooser's filter allows), and to save, a name that may be new.
    showChooser(m) {
      if (this.chooser) this.chooser.outer.remove();
      const answer = (name) => {
        this.chooser.outer.remove();
        this.chooser = null;
        this.connection.send({op: 'chooser', serial: m.serial, name});
      };
      this.chooser = this.frame('qorview-chooser', m.save ? 'Save As' : 'Open', 320, 230, () => answer(null));
      const body = this.chooser.body;
      body.style.padding = '0';
      const files = document.createElement('select');
      files.className = 'qorview-files';
      files.size = 9;
      files.append(...m.files.map((f) => new Option(f)));
      Object.assign(files.style, {position: 'absolute', left: '8px', top: '8px', width: '304px', height: '150px'});
      const name = document.createElement('input');
      name.className = 'qorview-name';
      name.value = m.name || '';
      name.readOnly = !m.save;
      Object.assign(name.style, {position: 'absolute', left: '8px', top: '166px', width: '304px', boxSizing: 'border-box'});
      const note = document.createElement('div');
      Object.assign(note.style, {position: 'absolute', left: '8px', top: '200px', width: '140px', color: '#a00'});
      const ok = document.createElement('button');
      ok.textContent = m.save ? 'Save' : 'Open';
      ok.className = 'qorview-ok';
      Object.assign(ok.style, {position: 'absolute', left: '158px', top: '196px', width: '72px'});
      const cancel = document.createElement('button');
      cancel.textContent = 'Cancel';
      Object.assign(cancel.style, {position: 'absolute', left: '240px', top: '196px', width: '72px'});
      files.addEventListener('change', () => { name.value = files.value; note.textContent = ''; });
      files.addEventListener('dblclick', () => ok.click());
      let confirmed = '';
      ok.addEventListener('click', () => {
        const chosen = name.value.trim();
        if (!chosen) return;
        // Saving over a file of the folder is said first, as a chooser asks.
        if (m.save && m.files.includes(chosen) && confirmed !== chosen) {
          confirmed = chosen;
          note.textContent = chosen + ' exists: Save again replaces it.';
          return;
        }
        answer(chosen);
      });
      cancel.addEventListener('click', () => answer(null));
      body.append(files, name, note, ok, cancel);
      this.fire('chooser', {element: this.chooser.outer, files: m.files, save: m.save});
    }
    // A link the drawing followed out of itself, followed by the page.
    follow(m) {
      let href;
      if (m.url) {
        const u = new URL(m.url);
        if (u.protocol !== 'http:' && u.protocol !== 'https:') return;
        href = u.href;
      } else {
        const path = m.name.split('/').map(encodeURIComponent).join('/');
        href = m.drawing ? '/qorview.html?src=' + encodeURIComponent(m.name) + '&token=' + encodeURIComponent(this.token)
                         : '/' + path + '?token=' + encodeURIComponent(this.token);
        href += m.fragment || '';
      }
      const target = m.target || '';
      if (!this.fire('navigate', {href, frame: target})) return;
      if (target === '' || target === '_replace' || target === '_self') global.location.assign(href);
      else if (target === '_parent') (global.parent || global).location.assign(href);
      else if (target === '_top') (global.top || global).location.assign(href);
      else global.open(href, target);
    }
    // A frame: x, y, width, height (32-bit little-endian), then the RGBA
    // rows compressed with zlib.
    async draw(data) {
      const head = new DataView(data, 0, 16);
      const x = head.getInt32(0, true), y = head.getInt32(4, true);
      const w = head.getInt32(8, true), h = head.getInt32(12, true);
      const stream = new Blob([new Uint8Array(data, 16)]).stream()
          .pipeThrough(new DecompressionStream('deflate'));
      const rgba = new Uint8ClampedArray(await new Response(stream).arrayBuffer());
      if (rgba.length !== w * h * 4) throw new Error('qorview: a damaged frame');
      this.context.putImageData(new ImageData(rgba, w, h), x, y);
      this.framesDrawn++;
      this.dispatchEvent(new Event('frame'));
    }
    // Members by name, whatever the table holds.
    call(name, ...args) { return this.connection.invoke(0, name, 'method', args); }
    get(name, ...args) { return this.connection.invoke(0, name, 'get', args); }
    put(name, value) { return this.connection.invoke(0, name, 'put', [value]); }
    // Resolves to true, or to the engine's note on a file it opened but not
    // whole ("cut short at byte N: ..."), which is also shown under the
    // canvas until the next open.
    open(src, fragment) {
      return this.connection.send({op: 'open', src, fragment: fragment || ''}).then((result) => {
        this.showNote(typeof result === 'string' ? result : '');
        return result;
      });
    }

    showNote(text) {
      if (!this.noteElement && text) {
        this.noteElement = global.document.createElement('div');
        this.noteElement.className = 'qorview-note';
        this.noteElement.setAttribute('role', 'status');
        this.noteElement.style.cssText = 'color:#8a1c00;background:#fff3cd;border:1px solid #c9a400;' +
            'padding:4px 8px;margin:4px 0;font:14px sans-serif;max-width:' + this.canvas.width + 'px';
        this.canvas.insertAdjacentElement('afterend', this.noteElement);
      }
      if (this.noteElement) {
        this.noteElement.textContent = text;
        this.noteElement.hidden = !text;
      }
    }
    // Zooms by factor about a point of the canvas (its middle when none is
    // given): the drawing's point there stays where it is.
    zoom(factor, x, y) {
      const m = {op: 'zoom', factor};
      if (x !== undefined && y !== undefined) Object.assign(m, {x: Math.round(x), y: Math.round(y)});
      return this.connection.send(m);
    }
    resize(width, height) {
      this.canvas.width = width;
      this.canvas.height = height;
      return this.connection.send({op: 'resize', width, height});
    }
    input(message) {
      message.op = 'input';
      return this.connection.send(message);
    }
    close() {
      if (this.tip) this.tip.remove();
      this.closeMenu();
      if (this.dialog) this.dialog.outer.remove();
      if (this.chooser) this.chooser.outer.remove();
      this.connection.socket.close();
    }
    // Made from the member table the server sent.
    define(members) {
      const seen = new Set();
      for (const m of members) {
        if (seen.has(m.name) || m.name in View.prototype) continue;
        seen.add(m.name);
        const kinds = members.filter((o) => o.name === m.name).map((o) => o.kind);
        if (kinds.includes('method')) {
          Object.defineProperty(this, m.name, {value: (...args) => this.call(m.name, ...args)});
        } else {
          const d = {enumerable: true};
          if (kinds.includes('get')) d.get = () => this.get(m.name);
          if (kinds.includes('put')) {
            d.set = (v) => { this.put(m.name, v).catch((e) => console.error('qorview: ' + e.message)); };
          }
          Object.defineProperty(this, m.name, d);
        }
      }
      this.members = members;
    }
    // The pointer, the wheel and the keys over the canvas go to the control.
    forwardInput() {
      const c = this.canvas;
      if (!c.hasAttribute('tabindex')) c.tabIndex = 0;
      const at = (e) => {
        const r = c.getBoundingClientRect();
        return {x: Math.round((e.clientX - r.left) * c.width / r.width),
                y: Math.round((e.clientY - r.top) * c.height / r.height)};
      };
      const modifiers = (e) => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
      const button = (e) => (e.button === 2 ? 3 : e.button === 1 ? 2 : 1);
      const quiet = (p) => p.catch((e) => console.error('qorview: ' + e.message));
      let lastMove = 0;
      c.addEventListener('pointerdown', (e) => {
        c.focus();
        c.setPointerCapture(e.pointerId);
        quiet(this.input({type: 'down', ...at(e), button: button(e), modifiers: modifiers(e)}));
        e.preventDefault();
      });
      c.addEventListener('pointerup', (e) => {
        quiet(this.input({type: 'up', ...at(e), button: button(e), modifiers: modifiers(e)}));
        e.preventDefault();
      });
      c.addEventListener('pointermove', (e) => {
        // The engine needs where the pointer is, not every step of it.
        const now = performance.now();
        if (now - lastMove < 30) return;
        lastMove = now;
        quiet(this.input({type: 'move', ...at(e), modifiers: modifiers(e)}));
      });
      c.addEventListener('contextmenu', (e) => e.preventDefault());
      c.addEventListener('wheel', (e) => {
        quiet(this.input({type: 'wheel', ...at(e), notches: e.deltaY < 0 ? 1 : -1}));
        e.preventDefault();
      }, {passive: false});
      const key = (type) => (e) => {
        if (e.keyCode > 0 && e.keyCode < 256) quiet(this.input({type, key: e.keyCode}));
        e.preventDefault();
      };
      c.addEventListener('keydown', key('keydown'));
      c.addEventListener('keyup', key('keyup'));
    }
  }

  // Shows the control in the canvas and opens options.src with
  // options.fragment (else the page URL's own, "page.html#id(part12)").
  // Resolves to the View once the drawing is open; options.token is the
  // server's token (else the page URL's).
  function attach(canvas, options) {
    options = options || {};
    const token = options.token || new URLSearchParams(global.location.search).get('token') || '';
    const width = canvas.width || 800, height = canvas.height || 600;
    canvas.width = width;
    canvas.height = height;
    const url = (global.location.protocol === 'https:' ? 'wss://' : 'ws://') + global.location.host +
        '/socket?token=' + encodeURIComponent(token) + '&width=' + width + '&height=' + height +
        (options.ui === false ? '' : '&ui=1');
    const connection = new Connection(url);
    const view = new View(canvas, connection);
    view.token = token;
    return new Promise((resolve, reject) => {
      connection.onClose = () => reject(new Error('the viewer server refused the connection'));
      connection.onHello = (hello) => {
        connection.onClose = () => view.dispatchEvent(new Event('close'));
        view.define(hello.members);
        view.events = hello.events;
        view.forwardInput();
        let fragment = options.fragment;
        const followHash = fragment === undefined;
        if (followHash) fragment = decodeURIComponent(global.location.hash || '');
        if (!options.src) return resolve(view);
        view.open(options.src, fragment).then(() => {
          if (followHash) {
            global.addEventListener('hashchange', () => {
              const now = decodeURIComponent(global.location.hash || '');
              // No fragment: the whole drawing again, as the page first
              // showed it without one.
              view.open(options.src, now).then(() => {
                const e = new Event('fragment');
                e.fragment = now;
                view.dispatchEvent(e);
              }, (e) => console.error('qorview: ' + e.message));
            });
          }
          resolve(view);
        }, reject);
      };
    });
  }

  global.QorView = {attach};
})(typeof window !== 'undefined' ? window : globalThis);
