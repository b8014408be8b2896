(() => {
  "use strict";
  if (window.__KAVREL__) return;
  const token = "__TOKEN__";
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.kavrel;
  const pending = new Map();
  let nextCall = 1;
  const listeners = new Map();
  let nextListener = 1;

  function post(command, argsText) {
    return new Promise((resolve, reject) => {
      const name = String(command);
      if (!channel) { reject("the command channel is not available"); return; }
      if (name.includes("\n")) { reject("invalid command name"); return; }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(token + "\n" + id + "\n" + name + "\n" + String(argsText));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  function invoke(command, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(command, text);
  }

  function listen(event, handler) {
    const name = String(event);
    let byId = listeners.get(name);
    if (!byId) { byId = new Map(); listeners.set(name, byId); }
    const id = nextListener++;
    byId.set(id, handler);
    return Promise.resolve(() => { byId.delete(id); });
  }

  const ipc = Object.freeze({
    reply(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (!ok) { call.reject(text); return; }
      let value;
      try { value = JSON.parse(text); } catch (e) { call.reject(String(e)); return; }
      call.resolve(value);
    },
    event(name, text) {
      const byId = listeners.get(name);
      if (!byId) return;
      let payload;
      try { payload = JSON.parse(text); } catch (e) { return; }
      for (const handler of Array.from(byId.values())) {
        try { handler({ event: name, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "__KAVREL_IPC__", { value: ipc });

  const api = { invoke, listen, ipc: Object.freeze({ post }) };
  __FACILITIES__
  Object.defineProperty(window, "__KAVREL__", { value: Object.freeze(api) });
})();
