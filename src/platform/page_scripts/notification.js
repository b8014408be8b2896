
  (() => {
    let permission = "default";
    function Notification(title, options) {
      if (!new.target) throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
      const o = options || {};
      Object.defineProperty(this, "title", { value: String(title), enumerable: true });
      Object.defineProperty(this, "body", { value: o.body === undefined ? "" : String(o.body), enumerable: true });
      Object.defineProperty(this, "icon", { value: o.icon === undefined ? "" : String(o.icon), enumerable: true });
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      invoke("plugin:notification|notify", { title: this.title, body: this.body, icon: this.icon }).then(
        () => { if (typeof this.onshow === "function") this.onshow(); },
        (e) => { if (typeof this.onerror === "function") this.onerror(e); });
    }
    Notification.prototype.close = function () {};
    Object.defineProperty(Notification, "permission", { get: () => permission, enumerable: true });
    Notification.requestPermission = function (callback) {
      return invoke("plugin:notification|request_permission", {}).then((answer) => {
        permission = answer;
        if (typeof callback === "function") callback(answer);
        return answer;
      });
    };
    invoke("plugin:notification|is_permission_granted", {}).then(
      (granted) => { if (granted === true) permission = "granted"; }, () => {});
    Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
  })();
