
  class Store {
    constructor(path) { this.path = path; }
    call(op, extra) { return invoke("plugin:store|" + op, Object.assign({ path: this.path }, extra || {})); }
    get(key) { return this.call("get", { key }).then((r) => (r.exists ? r.value : undefined)); }
    set(key, value) { return this.call("set", { key, value: value === undefined ? null : value }); }
    has(key) { return this.call("has", { key }); }
    delete(key) { return this.call("delete", { key }); }
    clear() { return this.call("clear"); }
    reset() { return this.call("reset"); }
    keys() { return this.call("keys"); }
    values() { return this.call("values"); }
    entries() { return this.call("entries"); }
    length() { return this.call("length"); }
    reload() { return this.call("reload"); }
    save() { return this.call("save"); }
  }
  api.store = Object.freeze({
    load(path, options) {
      const o = options || {};
      return invoke("plugin:store|load", {
        path,
        defaults: o.defaults === undefined ? {} : o.defaults,
        autoSave: o.autoSave === undefined ? true : o.autoSave,
      }).then(() => new Store(path));
    },
  });
