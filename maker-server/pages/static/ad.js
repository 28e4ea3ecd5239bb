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
  return {
    onClick: onClick,
    // Where advert n leads: one of the maker's support articles.
    link: function (n) { return origin() + '/support/' + ['3611', '4068', '5159', '7395'][(n - 1) % 4] + '.html'; },
    // Runs click(n, title) for each item ad_item_<n>.
    items: function (click) {
      for (var n = 1; byId('ad_item_' + n); n++)
        (function (n, e) { onClick(e.id, function () { click(n, e.textContent); }); })(n, byId('ad_item_' + n));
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

function adStatus(text) {
  var e = document.getElementById('ad_status');
  if (e) e.textContent = text;
  console.log('adStatus ' + text);
}
