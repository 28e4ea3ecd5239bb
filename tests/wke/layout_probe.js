// Every element of the body, in document order: its name (tag, id, classes), its border box
// (getBoundingClientRect, in CSS pixels to 1/100) and its computed text-align, as one JSON text.
// Run as it stands in Chromium and in the engine, so it keeps to what both offer.
(function () {
  function hundredths(v) { return Math.round(v * 100) / 100; }
  var all = document.querySelectorAll('body, body *'), out = [];
  for (var i = 0; i < all.length; ++i) {
    var e = all[i], box = e.getBoundingClientRect();
    var name = e.tagName.toLowerCase() + (e.id ? '#' + e.id : '');
    var classes = String(e.className || '').split(/\s+/);
    for (var c = 0; c < classes.length; ++c) if (classes[c]) name += '.' + classes[c];
    out.push({ name: name, x: hundredths(box.left), y: hundredths(box.top), w: hundredths(box.width),
               h: hundredths(box.height), align: window.getComputedStyle(e).textAlign });
  }
  return JSON.stringify(out);
})()
