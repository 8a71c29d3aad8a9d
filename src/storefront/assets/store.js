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
        if (main) {
          main.srcset = thumb.getAttribute('data-srcset');
          main.src = thumb.getAttribute('data-src');
        }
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
    var was = $('b-was');
    var off = $('b-off');
    var old = int(buy.getAttribute('data-old')) || 0;
    var open = inputs.filter(function (i) { return !i.disabled; });
    if (open.length === 1 && open[0].type === 'radio') open[0].checked = true;

    function chosen() {
      if (inputs.length === 1 && inputs[0].type === 'hidden') return inputs[0];
      return inputs.filter(function (i) { return i.type === 'radio' && i.checked; })[0] || null;
    }

    // The old price and its badge stand only beside a lower price: a dearer option is no saving.
    function showPrice(value) {
      if (price) price.textContent = fmt(value);
      var percent = old > value ? Math.round((old - value) / old * 100) : 0;
      if (was) was.hidden = !(old > value);
      if (off) {
        off.hidden = !percent;
        off.firstChild.textContent = '-' + percent + '%';
      }
    }

    function update() {
      var opt = chosen();
      var limit = opt ? int(opt.getAttribute('data-max')) || 0 : 0;
      field.value = clampQty(field.value, limit);
      if (opt) {
        showPrice(Number(opt.getAttribute('data-price')) || 0);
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

  // The cart page works on the stored cart itself: every change and every order reads it afresh,
  // so that lines added in another tab of the store are kept, shown and sent.
  function setupCart() {
    if (!$('catalog')) return;
    var items = own(readJSON('catalog'), 'items');
    var lines = $('c-lines');
    var form = $('c-form');
    // The lines as last shown: a line's controls name it by its place here.
    var shown = [];
    var done = false;
    // The order last sent, with its key: sending exactly that order again after a failure reuses
    // the key, so that the worker takes it at most once.
    var lastSent = null;
    var fieldErrors = { name: 'errName', phone: 'errPhone', wilaya: 'errWilaya', commune: 'errCommune' };

    // The catalogue entry of a line, or null when its item is gone or its option sold out.
    function entry(line) {
      var item = own(items, line.item);
      var opt = item && own(item.options, line.opt);
      return opt && (Number(opt.max) || 0) >= 0 ? { item: item, opt: opt } : null;
    }

    function sameLine(a, b) {
      return a.item === b.item && a.opt === b.opt;
    }

    // The stored lines that can be ordered, each held to its stock.
    function orderable() {
      return readCart().filter(entry).map(function (line) {
        line.qty = clampQty(line.qty, Number(entry(line).opt.max) || 0);
        return line;
      });
    }

    function subtotal(cart) {
      return cart.reduce(function (sum, line) { return sum + (Number(entry(line).opt.price) || 0) * line.qty; }, 0);
    }

    function money(amount) {
      return '<span class="money"><bdi>' + fmt(amount) + '</bdi> ' + esc(currency) + '</span>';
    }

    function itemName(e) {
      return '<b dir="auto">' + esc(e.item.name) + '</b>';
    }

    function optionLabel(e) {
      return e.opt.label ? '<small dir="auto">' + esc(e.opt.label) + '</small>' : '';
    }

    function lineHTML(e, line, i) {
      var url = esc(e.item.url);
      var attrs = ' data-i="' + i + '"';
      var button = function (d, label, sign) {
        return '<button type="button"' + attrs + ' data-d="' + d + '" aria-label="' + esc(t(label)) + '">' + sign + '</button>';
      };
      return '<div class="line">' +
        (e.item.image ? '<a href="' + url + '"><img src="' + esc(e.item.image) + '" alt="' + esc(e.item.name) + '"></a>' : '<span></span>') +
        '<div class="l-info"><a href="' + url + '">' + itemName(e) + '</a>' + optionLabel(e) + money(e.opt.price) + '</div>' +
        '<div class="qty">' + button(-1, 'minus', '−') +
        '<input' + attrs + ' value="' + line.qty + '" inputmode="numeric" dir="ltr" aria-label="' + esc(t('qty')) + '">' +
        button(1, 'plus', '+') + '</div>' +
        '<button type="button" class="rm" data-rm="' + i + '" aria-label="' + esc(t('remove')) + '">✕</button></div>';
    }

    // Shows the stored cart and stores it repaired.
    function render() {
      var cart = orderable();
      writeCart(cart);
      shown = cart;
      lines.innerHTML = cart.map(function (line, i) { return lineHTML(entry(line), line, i); }).join('');
      var sub = subtotal(cart);
      $('c-sub').textContent = fmt(sub);
      $('c-tot').textContent = fmt(sub + fee);
      if (done) return;
      $('c-empty').hidden = cart.length > 0;
      $('c-full').hidden = !cart.length;
    }

    // Applies `apply(cart, line)` to the stored line shown at place i, if it is still stored.
    function change(i, apply) {
      var target = shown[i];
      if (!target) return;
      var cart = readCart();
      var line = cart.filter(function (l) { return sameLine(l, target); })[0];
      if (line) {
        apply(cart, line);
        writeCart(cart);
      }
      render();
    }

    lines.addEventListener('click', function (e) {
      var button = e.target.closest('button');
      if (!button) return;
      if (button.hasAttribute('data-rm')) {
        change(int(button.getAttribute('data-rm')), function (cart, line) { cart.splice(cart.indexOf(line), 1); });
      } else {
        var d = int(button.getAttribute('data-d'));
        change(int(button.getAttribute('data-i')), function (cart, line) { line.qty = clampQty(line.qty + d, 0); });
      }
    });
    lines.addEventListener('change', function (e) {
      if (!e.target.hasAttribute('data-i')) return;
      var typed = e.target.value;
      change(int(e.target.getAttribute('data-i')), function (cart, line) { line.qty = clampQty(typed, 0); });
    });
    window.addEventListener('storage', function (e) {
      if (e.key === cartKey) render();
    });
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      checkout();
    });
    render();

    // Marks each wrong field with its own message; returns the names of the wrong ones.
    function check(fields, value) {
      return Object.keys(fieldErrors).filter(function (name) {
        var v = value(name);
        var fails = !v || (name === 'phone' && v.replace(/[^0-9]/g, '').length < 9);
        var note = $('e-' + name);
        fields[name].classList.toggle('bad', fails);
        if (fails) fields[name].setAttribute('aria-invalid', 'true');
        else fields[name].removeAttribute('aria-invalid');
        note.textContent = fails ? t(fieldErrors[name]) : '';
        note.hidden = !fails;
        return fails;
      });
    }

    // The field's label is brought into view below the sticky header, then the field takes focus.
    function showField(field) {
      field.closest('label').scrollIntoView({ block: 'start', behavior: 'instant' });
      field.focus({ preventScroll: true });
    }

    function checkout() {
      var fields = form.elements;
      var msg = $('c-msg');
      var submit = form.querySelector('[type="submit"]');
      var value = function (name) { return fields[name] ? fields[name].value.trim() : ''; };
      msg.textContent = '';
      var bad = check(fields, value);
      if (bad.length) {
        msg.textContent = t('fill');
        showField(fields[bad[0]]);
        return;
      }
      render();
      var cart = shown;
      if (!cart.length) return;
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
        setTimeout(function () { finish(cart, ''); }, 300);
        return;
      }
      var content = JSON.stringify(body);
      if (!lastSent || lastSent.content !== content) lastSent = { content: content, key: orderKey() };
      body.key = lastSent.key;
      send(body)
        .then(function (answer) {
          if (answer && answer.ok === true) finish(cart, typeof answer.id === 'string' ? answer.id : '');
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

    // Only what was sent leaves the cart: lines added meanwhile, here or in another tab, stay.
    function finish(sent, id) {
      done = true;
      writeCart(readCart().filter(function (line) {
        sent.forEach(function (s) { if (sameLine(s, line)) line.qty -= s.qty; });
        return line.qty > 0;
      }));
      $('d-lines').innerHTML = sent.map(function (line) {
        var e = entry(line);
        return '<div class="d-line"><span>' + itemName(e) + optionLabel(e) + ' × ' + line.qty + '</span>' +
          money((Number(e.opt.price) || 0) * line.qty) + '</div>';
      }).join('');
      var sub = subtotal(sent);
      $('d-sub').textContent = fmt(sub);
      $('d-tot').textContent = fmt(sub + fee);
      $('d-id').textContent = id;
      $('d-no').hidden = !id;
      $('c-full').hidden = true;
      $('c-empty').hidden = true;
      $('c-done').hidden = false;
      var title = $('c-title');
      title.textContent = t('doneTitle');
      title.focus();
      window.scrollTo(0, 0);
    }
  }

  showCount(readCart());
  // Another tab of the store changed the cart.
  window.addEventListener('storage', function (e) {
    if (e.key === cartKey) showCount(readCart());
  });
  if (rememberLanguage()) return;
  setupQuickAdd();
  setupFilter();
  setupGallery();
  setupBuy();
  setupCart();
})();
