// Injected before any script of the embedded page (and only there): the page's one
// door to the native side. Calls travel as JSON text over the galvorueIpc message
// handler; each answer is {"ok":true,"value":…} or {"ok":false,"error":"…"}, and a
// failed call rejects with the plain error text.
(() => {
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.galvorueIpc;
  if (!port || window.GalvoRueNative) return;

  const handlers = new Map();
  let nextId = 1;

  const invoke = (cmd, args = {}) =>
    port.postMessage(JSON.stringify({ cmd: String(cmd), args })).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });

  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      if (handlers.delete(id)) invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  const deliver = (event, payload) => {
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  const api = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    }),
    deepLink: Object.freeze({
      getCurrent: () => invoke('plugin:deep-link|get_current'),
      onOpenUrl: (handler) => listen('deep-link://new-url', (event) => handler(event.payload)),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
    }),
  });
  Object.defineProperty(window, 'GalvoRueNative', { value: api, enumerable: true });
  Object.defineProperty(window, '__galvorueDeliver', { value: deliver });
})();
