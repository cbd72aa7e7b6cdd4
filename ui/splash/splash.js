// Driven by the back end: it sets window.__WRENLOCK_SPLASH__ before this script runs, then calls
// window.wrenlockSplash.progress(fraction, label) and window.wrenlockSplash.leave().
(function () {
  'use strict';
  var settings = window.__WRENLOCK_SPLASH__ || {};
  var root = document.documentElement;
  if (settings.theme === 'dark' || settings.theme === 'light') {
    root.setAttribute('data-theme', settings.theme);
  }
  if (typeof settings.version === 'string' && settings.version !== '') {
    var version = document.querySelector('.version');
    if (version) version.textContent = 'Version ' + settings.version;
  }

  var bar = document.querySelector('.progress');
  var fill = document.querySelector('.fill');
  var status = document.querySelector('.status');

  window.wrenlockSplash = {
    progress: function (fraction, label) {
      var value = Number(fraction);
      if (isNaN(value)) value = 0;
      value = Math.min(1, Math.max(0.04, value));
      if (fill) fill.style.transform = 'scaleX(' + value + ')';
      if (bar) bar.setAttribute('aria-valuenow', String(Math.round(value * 100)));
      if (typeof label === 'string' && label !== '' && status) status.textContent = label;
    },
    leave: function () {
      root.classList.add('leaving');
    }
  };
})();
