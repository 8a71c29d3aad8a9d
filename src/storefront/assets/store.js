// Store script: the cart in local storage, the product grid filter, the product page's choices,
// the cart page and the checkout. Everything store-specific comes from the page itself. Prices
// shown here are for display only: the order worker prices every order again.
(function () {
  'use strict';

  var MAX_QTY = 50;
  // An order post that takes longer has lost its way; the shopper may send it again.
  var SEND_TIME_LIMIT_MS = 20000;
  var data = document.body.dataset;
  var store = data.store || '';
  var base = data.base || '/';
  var preview = data.preview !== undefined;
  var fee = Number(data.fee) || 0;
  var lang = data.lang || 'ar';
  var langs = (data.langs || '').split(',').filter(Boolean);
  var currency = data.currency || '';
  var texts = readJSON('i18n');
  var cartKey = 'mcart:' + store;
  var langKey = 'mlang:' + store;

  function $(id) {
    return document.getElementById(id);
  }

  function all(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  // The JSON object of a script element; anything unreadable counts as empty.
  function readJSON(id) {
    var el = $(id);
    try {
      var value = JSON.parse(el ? el.textContent : '');
      return value && typeof value === 'object' ? value : {};
    } catch (e) {
      return {};
    }
  }

  // An own member only, so that ids such as "constructor" never match something inherited.
  function own(object, key) {
    return object && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, key)
      ? object[key] : undefined;
  }

  function t(key, n) {
    var text = typeof own(texts, key) === 'string' ? texts[key] : key;
    return n === undefined ? text : text.replace('%d', n);
  }

  function int(value) {
    return parseInt(value, 10);
  }

  function fmt(n) {
    return String(Math.round(Number(n) || 0)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  }

  var entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function esc(text) {
    return String(text == null ? '' : text).replace(/[&<>"']/g, function (c) { return entities[c]; });
  }

  // Storage may be missing, blocked or full: reads then give nothing and writes are dropped.
  function load(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  function save(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (e) { /* dropped */ }
  }

  // The stored lines, each with string ids and a whole quantity of 1 to MAX_QTY.
  function readCart() {
    var lines;
    try {
      lines = JSON.parse(load(cartKey));
    } catch (e) {
      lines = null;
    }
    if (!Array.isArray(lines)) return [];
    return lines.filter(function (l) {
      return l && typeof l.item === 'string' && typeof l.opt === 'string';
    }).map(function (l) {
      return { item: l.item, opt: l.opt, qty: clampQty(l.qty, 0) };
    });
  }

  function writeCart(cart) {
    save(cartKey, JSON.stringify(cart));
    showCount(cart);
  }

  function showCount(cart) {
    var n = cart.reduce(function (sum, l) { return sum + l.qty; }, 0);
    all('.cart-n').forEach(function (el) {
      el.textContent = n;
      el.hidden = !n;
    });
  }

  // 1 to MAX_QTY (1 for anything that is not a positive number), then the stock when tracked.
  function clampQty(value, limit) {
    var q = int(value);
    q = q > 0 ? Math.min(q, MAX_QTY) : 1;
    return limit > 0 ? Math.min(q, limit) : q;
  }

  // The worker takes at most MAX_QTY of a line, so a line never grows beyond it either.
  function addToCart(item, opt, qty, limit) {
    var cart = readCart();
    var line = cart.filter(function (l) { return l.item === item && l.opt === opt; })[0];
    var room = (limit > 0 ? Math.min(limit, MAX_QTY) : MAX_QTY) - (line ? line.qty : 0);
    qty = Math.min(qty, room);
    if (qty <= 0) return false;
    if (line) line.qty += qty;
    else cart.push({ item: item, opt: opt, qty: qty });
    writeCart(cart);
    return true;
  }

  var toastTimer;
  function toast(html) {
    var el = $('toast');
    if (!el) return;
    el.innerHTML = html;
    el.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { el.hidden = true; }, 3200);
  }

  function addedToast() {
    toast(esc(t('added')) + ' · <a href="' + esc(base + 'cart/') + '">' + esc(t('checkout')) + '</a>');
  }

  // Remembers the language picked in the switcher; on a primary-language page, goes to the
  // remembered one. Returns true when the page is being replaced.
  function rememberLanguage() {
    if (langs.length < 2) return false;
    var links = all('.langs a');
    links.forEach(function (a) {
      a.addEventListener('click', function () { save(langKey, a.getAttribute('data-l')); });
    });
    var wanted = load(langKey);
    if (lang !== langs[0] || !wanted || wanted === lang || langs.indexOf(wanted) < 0) return false;
    var link = links.filter(function (a) { return a.getAttribute('data-l') === wanted; })[0];
    if (!link) return false;
    location.replace(link.pathname + location.search + location.hash);
    return true;
  }

  function setupQuickAdd() {
    document.addEventListener('click', function (e) {
      var button = e.target.closest && e.target.closest('button.add');
      if (!button) return;
      if (addToCart(button.getAttribute('data-item'), button.getAttribute('data-opt'), 1, 0)) addedToast();
      else toast(esc(t('maxReached')));
    });
  }

  function setupFilter() {
    var grid = $('grid');
    if (!grid) return;
    var search = $('q');
    var none = $('none');
    var cats = all('.cat');
    var category = '';
    function filter() {
      var term = search ? search.value.trim().toLowerCase() : '';
      var shown = 0;
      all('.card', grid).forEach(function (card) {
        var show = (!category || card.getAttribute('data-cat') === category) &&
          (!term || (card.getAttribute('data-name') || '').toLowerCase().indexOf(term) >= 0);
        card.hidden = !show;
        if (show) shown++;
      });
      if (none) none.hidden = shown > 0;
    }
    cats.forEach(function (button) {
      button.addEventListener('click', function () {
        category = button.getAttribute('data-cat') || '';
        cats.forEach(function (b) {
          b.classList.toggle('on', b === button);
          b.setAttribute('aria-selected', b === button ? 'true' : 'false');
        });
        filter();
      });
    });
    if (search) search.addEventListener('input', filter);
  }

  function setupGallery() {
    var main = $('g-img');
    var thumbs = all('.g-th');
    thumbs.forEach(function (thumb) {
      thumb.addEventListener('click', function () {
        if (main) main.src = thumb.getAttribute('data-src');
        thumbs.forEach(function (b) { b.classList.toggle('on', b === thumb); });
      });
    });
  }

  function setupBuy() {
    var buy = $('buy');
    var field = $('b-qty');
    if (!buy || !field) return;
    var inputs = all('input[name="opt"]', buy);
    var opts = buy.querySelector('.opts');
    var msg = $('b-msg');
    var price = $('b-price');
    var open = inputs.filter(function (i) { return !i.disabled; });
    if (open.length === 1 && open[0].type === 'radio') open[0].checked = true;

    function chosen() {
      if (inputs.length === 1 && inputs[0].type === 'hidden') return inputs[0];
      return inputs.filter(function (i) { return i.type === 'radio' && i.checked; })[0] || null;
    }

    function update() {
      var opt = chosen();
      var limit = opt ? int(opt.getAttribute('data-max')) || 0 : 0;
      field.value = clampQty(field.value, limit);
      if (opt) {
        if (price) price.textContent = fmt(opt.getAttribute('data-price'));
        if (opts) opts.classList.remove('need');
      }
      msg.textContent = limit >= 1 && limit <= 5 ? t('left', limit) : '';
      return { opt: opt, limit: limit };
    }

    function order(goToCart) {
      var choice = update();
      if (!choice.opt) {
        msg.textContent = t('chooseFirst');
        if (opts) opts.classList.add('need');
        return;
      }
      if (!addToCart(buy.getAttribute('data-item'), choice.opt.value, int(field.value), choice.limit)) {
        msg.textContent = t('maxReached');
      } else if (goToCart) {
        location.href = base + 'cart/';
      } else {
        addedToast();
      }
    }

    inputs.forEach(function (i) { i.addEventListener('change', update); });
    field.addEventListener('change', update);
    all('.qty button', buy).forEach(function (button) {
      button.addEventListener('click', function () {
        field.value = (int(field.value) || 1) + int(button.getAttribute('data-d'));
        update();
      });
    });
    $('b-now').addEventListener('click', function () { order(true); });
    $('b-add').addEventListener('click', function () { order(false); });
    update();
  }

  function setupCart() {
    if (!$('catalog')) return;
    var items = own(readJSON('catalog'), 'items');
    var lines = $('c-lines');
    var form = $('c-form');
    var cart = [];
    // The order last sent, with its key: sending exactly that order again after a failure reuses
    // the key, so that the worker takes it at most once.
    var lastSent = null;

    // The catalogue entry of a line, or null when its item is gone or its option sold out.
    function entry(line) {
      var item = own(items, line.item);
      var opt = item && own(item.options, line.opt);
      return opt && (Number(opt.max) || 0) >= 0 ? { item: item, opt: opt } : null;
    }

    function lineHTML(e, line, i) {
      var url = esc(e.item.url);
      var attrs = ' data-i="' + i + '"';
      var button = function (d, label, sign) {
        return '<button type="button"' + attrs + ' data-d="' + d + '" aria-label="' + esc(t(label)) + '">' + sign + '</button>';
      };
      return '<div class="line">' +
        (e.item.image ? '<a href="' + url + '"><img src="' + esc(e.item.image) + '" alt=""></a>' : '<span></span>') +
        '<div class="l-info"><a href="' + url + '"><b>' + esc(e.item.name) + '</b></a>' +
        (e.opt.label ? '<small>' + esc(e.opt.label) + '</small>' : '') +
        '<span><bdi>' + fmt(e.opt.price) + '</bdi> ' + esc(currency) + '</span></div>' +
        '<div class="qty">' + button(-1, 'minus', '−') +
        '<input' + attrs + ' value="' + line.qty + '" inputmode="numeric" dir="ltr" aria-label="' + esc(t('qty')) + '">' +
        button(1, 'plus', '+') + '</div>' +
        '<button type="button" class="rm" data-rm="' + i + '" aria-label="' + esc(t('remove')) + '">✕</button></div>';
    }

    function render(next) {
      var sub = 0;
      cart = next.filter(entry);
      lines.innerHTML = cart.map(function (line, i) {
        var e = entry(line);
        line.qty = clampQty(line.qty, Number(e.opt.max) || 0);
        sub += (Number(e.opt.price) || 0) * line.qty;
        return lineHTML(e, line, i);
      }).join('');
      writeCart(cart);
      $('c-empty').hidden = cart.length > 0;
      $('c-full').hidden = !cart.length;
      $('c-sub').textContent = fmt(sub);
      $('c-tot').textContent = fmt(sub + fee);
    }

    function setQty(i, value) {
      if (!cart[i]) return;
      cart[i].qty = clampQty(value, 0);
      render(cart);
    }

    lines.addEventListener('click', function (e) {
      var button = e.target.closest('button');
      if (!button) return;
      if (button.hasAttribute('data-rm')) {
        cart.splice(int(button.getAttribute('data-rm')), 1);
        render(cart);
      } else {
        var i = int(button.getAttribute('data-i'));
        if (cart[i]) setQty(i, cart[i].qty + int(button.getAttribute('data-d')));
      }
    });
    lines.addEventListener('change', function (e) {
      if (e.target.hasAttribute('data-i')) setQty(int(e.target.getAttribute('data-i')), e.target.value);
    });
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      checkout();
    });
    render(readCart());

    function checkout() {
      var fields = form.elements;
      var msg = $('c-msg');
      var submit = form.querySelector('[type="submit"]');
      var value = function (name) { return fields[name] ? fields[name].value.trim() : ''; };
      msg.textContent = '';
      var bad = ['name', 'phone', 'wilaya', 'commune'].filter(function (name) {
        var v = value(name);
        var fails = !v || (name === 'phone' && v.replace(/[^0-9]/g, '').length < 9);
        if (fields[name]) fields[name].classList.toggle('bad', fails);
        return fails;
      });
      if (bad.length) {
        msg.textContent = t('fill');
        return;
      }
      var body = {
        name: value('name'), phone: value('phone'), wilaya: value('wilaya'), commune: value('commune'),
        address: value('address'), website: value('website'), cart: cart, lang: lang,
      };
      submit.disabled = true;
      var fail = function (text) {
        submit.disabled = false;
        msg.textContent = text || t('sendFail');
      };
      if (preview) {
        setTimeout(finish, 300);
        return;
      }
      var content = JSON.stringify(body);
      if (!lastSent || lastSent.content !== content) lastSent = { content: content, key: orderKey() };
      body.key = lastSent.key;
      send(body)
        .then(function (answer) {
          if (answer && answer.ok === true) finish();
          else fail(answer && typeof answer.error === 'string' ? answer.error : '');
        })
        .catch(function () { fail(''); });
    }

    // The answer's JSON; fails when there is none within the time limit.
    function send(body) {
      var abort = new AbortController();
      var timer = setTimeout(function () { abort.abort(); }, SEND_TIME_LIMIT_MS);
      return fetch('/api/order', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        signal: abort.signal,
      }).then(function (answer) { return answer.json(); }).finally(function () { clearTimeout(timer); });
    }

    // 128 random bits as 32 hexadecimal digits.
    function orderKey() {
      var bytes = crypto.getRandomValues(new Uint8Array(16));
      return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
    }

    function finish() {
      cart = [];
      writeCart(cart);
      $('c-full').hidden = true;
      $('c-done').hidden = false;
      window.scrollTo(0, 0);
    }
  }

  showCount(readCart());
  if (rememberLanguage()) return;
  setupQuickAdd();
  setupFilter();
  setupGallery();
  setupBuy();
  setupCart();
})();
