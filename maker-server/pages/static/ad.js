// The advert pages: adStatus(text) is the program's call back into the page; every call into the
// program is guarded, so the pages also work in a browser.
var advertPage = (function () {
  function byId(id) { return document.getElementById(id); }
  function origin() {
    var m = String(location.href).match(/^https?:\/\/[^\/?#]+/);
    return m ? m[0] : '';
  }
  function onClick(id, action) {
    var e = byId(id);
    if (!e) return;
    e.addEventListener('click', function (ev) {
      ev.preventDefault();
      action();
    });
  }
  // Where advert n leads: the support article its item names (its data-page).
  function link(n) {
    var e = byId('ad_item_' + n), page = e ? e.getAttribute('data-page') : null;
    return page ? origin() + '/support/' + page + '.html' : origin() + '/support/2046.html';
  }
  function title(n) {
    var e = byId('ad_item_' + n);
    return e ? e.textContent : '';
  }
  return {
    onClick: onClick,
    link: link,
    title: title,
    // Runs click(n, title) for each item ad_item_<n>.
    items: function (click) {
      for (var n = 1; byId('ad_item_' + n); n++)
        (function (n) { onClick('ad_item_' + n, function () { click(n, title(n)); }); })(n);
    },
    // The panel takes the size the program gives: {"width": W, "height": H, "index": I}.
    fit: function () {
      if (typeof GetWkeInfo !== 'function') return;
      var info = null;
      try { info = JSON.parse(GetWkeInfo()); } catch (e) { info = null; }
      if (!info || !(info.width > 0) || !(info.height > 0)) return;
      var panel = byId('ad_panel'), tiles = document.querySelectorAll('.tile');
      panel.style.width = info.width + 'px';
      panel.style.height = info.height + 'px';
      var w = Math.floor((info.width - 8) / 4) - 8, h = Math.floor((info.height - 36) / 2) - 8;
      for (var i = 0; i < tiles.length; i++) {
        tiles[i].style.width = w + 'px';
        tiles[i].style.height = h + 'px';
        tiles[i].style.lineHeight = h + 'px';
      }
    }
  };
})();

// The status of an advert action as a line the user reads: "[id;]waiting", "[id;]downloading;P"
// (a progress bar), "[id;]finish;TEXT"; any other text as it stands. A finished action's line goes
// after a few seconds. The text as the program sent it stays in the element's data-status.
var adStatus = (function () {
  var hide = null;
  function escape(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  function line(parts) {
    var state = parts[0];
    if (state === 'waiting') return { html: '<span class="st_text">正在准备…</span>', done: false };
    if (state === 'downloading') {
      var percent = Math.max(0, Math.min(100, parseInt(parts[1], 10) || 0));
      if (percent === 100) return { html: '<span class="st_text st_ok">下载完成</span>', done: true };
      return {
        html: '<span class="st_text">正在下载</span><span class="st_track"><span class="st_fill" style="width: ' + percent +
              '%"></span></span><span class="st_text">' + percent + '%</span>',
        done: false
      };
    }
    if (state === 'finish') {
      var text = parts.slice(1).join(';') || '已完成';
      var failed = text.indexOf('失败') >= 0;
      return { html: '<span class="st_text ' + (failed ? 'st_fail' : 'st_ok') + '">' + escape(text) + '</span>', done: true };
    }
    return { html: '<span class="st_text">' + escape(parts.join(';')) + '</span>', done: true };
  }
  return function (text) {
    var e = document.getElementById('ad_status');
    console.log('adStatus ' + text);
    if (!e) return;
    var parts = String(text).split(';');
    if (parts.length > 1 && /^\d+$/.test(parts[0])) parts.shift();
    var shown = line(parts);
    e.setAttribute('data-status', String(text));
    e.innerHTML = shown.html;
    if (hide !== null) clearTimeout(hide);
    hide = shown.done ? setTimeout(function () { hide = null; e.innerHTML = ''; }, 5000) : null;
  };
})();
