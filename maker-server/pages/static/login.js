// The login pages: every call into the program is guarded, so the page also works in a browser.
(function () {
  function byId(id) { return document.getElementById(id); }
  function origin() {
    var m = String(location.href).match(/^https?:\/\/[^\/?#]+/);
    return m ? m[0] : '';
  }
  function notify(code, text) {
    if (typeof jsLoginDlgNotify === 'function') jsLoginDlgNotify(code, text);
  }
  function onClick(id, action) {
    var e = byId(id);
    if (!e) return;
    e.addEventListener('click', function (ev) {
      ev.preventDefault();
      action();
    });
  }
  function say(text) {
    var m = byId('login_msg');
    if (m) m.textContent = text;
  }
  function submit() {
    var phone = byId('login_phone').value, password = byId('login_password').value;
    if (!phone || !password) return say('请输入手机号和密码');
    var xhr = new XMLHttpRequest(), done = false;
    function finish() {
      if (done || xhr.readyState !== 4) return;
      done = true;
      var reply = null;
      try { reply = JSON.parse(xhr.responseText); } catch (e) { reply = null; }
      if (reply && reply.code === 0) return notify(1, '');
      say(reply && reply.msg ? reply.msg : '网络异常，请稍后再试');
    }
    xhr.onload = finish;
    xhr.onreadystatechange = finish;
    xhr.onerror = function () { done = true; say('网络异常，请稍后再试'); };
    xhr.open('POST', origin() + '/UserLogin/doLogin', true);
    if (xhr.setRequestHeader) xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    xhr.send('phone=' + encodeURIComponent(phone) + '&password=' + encodeURIComponent(password));
  }
  onClick('login_submit', submit);
  onClick('login_close', function () { notify(-1, ''); });
  onClick('login_register', function () { notify(12, 'Index/UserLogin/DoRegister'); });
  onClick('login_back', function () { notify(14, ''); });
  // Accounts are made on the maker's site, opened in the browser.
  onClick('register_site', function () { notify(11, origin() + '/'); });
  onClick('login_qq', function () {
    if (typeof jsQQLoginClick === 'function') jsQQLoginClick(origin() + '/qqlogin');
  });
  onClick('login_copy', function () {
    var e = byId('login_service');
    if (typeof jsCopyTextData === 'function') jsCopyTextData(e ? e.textContent : '');
    say('客服QQ群号已复制');
  });
  onClick('login_feedback', function () {
    if (typeof ShowFeedbackWindow === 'function') ShowFeedbackWindow();
  });
})();
