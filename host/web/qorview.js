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
    open(src, fragment) { return this.connection.send({op: 'open', src, fragment: fragment || ''}); }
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
        '/socket?token=' + encodeURIComponent(token) + '&width=' + width + '&height=' + height;
    const connection = new Connection(url);
    const view = new View(canvas, connection);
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
