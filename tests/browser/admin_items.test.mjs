// The items screen and the item editor as a merchant uses them: the list with its prices and tags,
// search and order; adding and editing items with options, photos and translations; the checks the
// page makes and the program's refusals; and the photos as they are stored.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, startProgram } from './program.mjs';
import { answer, drawnPicture, lastToast, openAdmin, samplePhoto, storedPicture, storedSite } from './admin.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const pic = (n) => `${n}`.padEnd(10, '0').slice(0, 10) + '.jpg';
const opt = (id, label, price = 0, extra = {}) => ({ id, label, price, ...extra });
const item = (id, name, price, extra = {}) => ({
  id, name, category: '', price, oldPrice: 0, images: [], description: '', hidden: false,
  options: [opt(`${id.slice(0, 4)}o1`, '')], createdAt: 1, tr: {}, ...extra,
});
const store = (id, items, extra = {}) => sampleStore({ id, title: id, langs: ['ar'], tr: {}, items, ...extra });

const cases = store('cases0000001', [
  item('range001', 'نطاق', 1800, { options: [opt('r1', 'صغير', 1500), opt('r2', 'وسط'), opt('r3', 'كبير', 2000)] }),
  item('stock001', 'مخزن', 1000, { options: [opt('s1', 'أ', 0, { variant: 5, stock: 3 }), opt('s2', 'ب', 0, { variant: 6, stock: -2 })] }),
  item('nopric01', 'بلا سعر', 0, { sample: true }),
]);
const editing = () => store('edit00000001', [
  item('first001', 'الأول', 1000, { images: [pic('shirt'), pic('shoe')], category: 'ملابس' }),
  item('linked01', 'مرتبط', 900, { stockProduct: 44, options: [opt('lk0001', '', 0, { variant: 9, stock: 4 })] }),
  item('onelab01', 'خيار واحد', 700, { options: [opt('ol0001', 'أحمر')] }),
  item('last0001', 'الأخير', 500),
]);
const seven = store('seven0000001', [item('seven001', 'سبع صور', 100, { images: ['aaaaaaaaa1', 'aaaaaaaaa2', 'aaaaaaaaa3', 'aaaaaaaaa4', 'aaaaaaaaa5', 'aaaaaaaaa6', 'aaaaaaaaa7'].map((n) => `${n}.jpg`) })]);
const langs = store('langs0000001', [item('tr000001', 'قميص', 1000, { tr: { fr: { name: 'Chemise' } } })], { langs: ['ar', 'fr', 'en'] });
const samples = store('smpl00000001', [
  item('mine0001', 'منتجي', 1000),
  ...['a', 'b', 'c'].map((k) => item(`smp0000${k}`, `تجريبي ${k}`, 500, { sample: true })),
]);
const empty = store('empty0000001', []);
// More rows than the first screenful and the next lot together.
const long = store('long00000001', Array.from({ length: 130 }, (_, i) => item(`long${String(i).padStart(4, '0')}`, `منتج رقم ${i + 1}`, 100 + i)));

let program, browser;
before(async () => {
  const photos = { ...pictures[storeID] };
  const sevenPhotos = Object.fromEntries(seven.items[0].images.map((n) => [n, 'bag.jpg']));
  program = await startProgram([sampleStore(), cases, editing(), seven, langs, samples, empty, long], {
    [storeID]: photos, 'edit00000001': { [pic('shirt')]: 'shirt.jpg', [pic('shoe')]: 'shoe.jpg' }, [seven.id]: sevenPhotos,
  });
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const rows = (page) => page.$$eval('#items .it', (all) => all.map((row) => ({
  name: row.querySelector('b').textContent,
  tags: [...row.querySelectorAll('.tag')].map((t) => t.textContent),
  line: row.querySelector('.small').textContent.replace(/\s+/g, ' ').trim(),
  off: row.classList.contains('off'),
  photo: Boolean(row.querySelector('img')),
})));
const names = async (page) => (await rows(page)).map((r) => r.name);
const editorOpen = (page) => page.isVisible('#itemDlg');
const editRow = (page, name) => page.locator('#items .it', { hasText: name }).locator('[data-edit]');

describe('the items list', () => {
  test('each item shows its photo, name, tags, category, price range and options', async () => {
    const { page, errors, close } = await openAdmin(browser, program);
    try {
      const all = await rows(page);
      assert.deepEqual(all.find((r) => r.name === 'قميص قطني كلاسيكي'), { name: 'قميص قطني كلاسيكي', tags: ['المخزن: 15'], line: 'ملابس · 2 800 - 3 000 دج · S، M، L', off: false, photo: true });
      assert.deepEqual(all.find((r) => r.name === 'عطر ورد الطائف').tags, ['نفدت الكمية']);
      assert.deepEqual(all.find((r) => r.name === 'منتج مخفي'), { name: 'منتج مخفي', tags: ['مخفي'], line: 'منزل · 1 000 دج', off: true, photo: false });
      assert.equal(await page.textContent('#items .it:last-child .noimg'), 'بدون صورة');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('option prices, stock sums and samples', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: cases.id });
    try {
      assert.deepEqual(await rows(page), [
        { name: 'نطاق', tags: [], line: '1 500 - 2 000 دج · صغير، وسط، كبير', off: false, photo: false },
        { name: 'مخزن', tags: ['المخزن: 3'], line: '1 000 دج · أ، ب', off: false, photo: false },
        { name: 'بلا سعر', tags: ['بدون سعر', 'تجريبي'], line: '0 دج', off: false, photo: false },
      ]);
    } finally {
      await close();
    }
  });

  const searches = [
    { term: '  ساعة ', shown: ['ساعة يد فضية'] },
    { term: 'إكسسوارات', shown: ['حقيبة يد جلدية', 'ساعة يد فضية', 'نظارات شمسية'] },
    { term: 'كلاسيكي ملابس', shown: ['قميص قطني كلاسيكي'] },
    { term: 'zzz', shown: [], note: 'لا نتائج.' },
  ];
  for (const s of searches)
    test(`searching "${s.term}"`, async () => {
      const { page, close } = await openAdmin(browser, program);
      try {
        await page.fill('#itemSearch', s.term);
        assert.deepEqual(await names(page), s.shown);
        if (s.note) assert.equal(await page.textContent('#items .card'), s.note);
      } finally {
        await close();
      }
    });

  test('a store without items says how to add them', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: empty.id });
    try {
      assert.match(await page.textContent('#items .card'), /^لا توجد منتجات بعد\.أضف منتجًا جديدًا، أو استورد منتجاتك من برلون مخزون بنقرة\.$/);
    } finally {
      await close();
    }
  });

  test('a long list comes whole and in order, and a search made while it comes shows only its finds', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: long.id });
    try {
      await page.waitForFunction((n) => document.querySelectorAll('#items .it').length === n, long.items.length);
      assert.deepEqual(await names(page), long.items.map((i) => i.name));
      assert.equal(await page.isDisabled('#items .it:last-child [data-move="1"]'), true);
      // An item far down the list, moved, keeps the keyboard's place.
      await page.click('#items [data-id="long0099"] [data-move="1"]');
      await page.waitForFunction(() => document.querySelector('#items .it:nth-child(101)')?.dataset.id === 'long0099');
      assert.equal(await page.evaluate(() => document.activeElement.closest('.it')?.dataset.id), 'long0099');
      // The whole list is drawn anew and searched in the same moment: its later rows must not follow.
      await page.evaluate(() => {
        const search = document.querySelector('#itemSearch');
        for (const term of ['', 'رقم 7']) {
          search.value = term;
          search.dispatchEvent(new Event('input'));
        }
      });
      await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
      assert.deepEqual(await names(page), ['منتج رقم 7', ...Array.from({ length: 10 }, (_, i) => `منتج رقم ${70 + i}`)]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('moving items up and down reorders the store', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: cases.id });
    try {
      assert.equal(await page.isDisabled('#items .it:first-child [data-move="-1"]'), true);
      assert.equal(await page.isDisabled('#items .it:last-child [data-move="1"]'), true);
      await page.click('#items .it:first-child [data-move="1"]');
      await page.waitForFunction(() => document.querySelector('#items .it b').textContent === 'مخزن');
      assert.deepEqual(await names(page), ['مخزن', 'نطاق', 'بلا سعر']);
      // The moved item keeps the keyboard's place.
      assert.equal(await page.evaluate(() => document.activeElement.closest('.it').dataset.id), 'range001');
      await page.click('#items .it:last-child [data-move="-1"]');
      await page.waitForFunction(() => document.querySelector('#items .it:last-child b').textContent === 'نطاق');
      assert.deepEqual((await storedSite(program, cases.id)).items.map((i) => i.id), ['stock001', 'nopric01', 'range001']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('the sample items go after a question, the merchant\'s own stay', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: samples.id });
    try {
      assert.equal(await page.textContent('#sampleN'), '3');
      await page.click('#sampleDel');
      assert.equal(await page.textContent('#askText'), 'حذف كل المنتجات التجريبية وصورها؟ منتجاتك أنت لا تُمسّ.');
      await answer(page, false);
      assert.equal((await storedSite(program, samples.id)).items.length, 4);
      await page.click('#sampleDel');
      await answer(page, true);
      assert.equal(await lastToast(page), 'حُذفت المنتجات التجريبية');
      assert.deepEqual(await names(page), ['منتجي']);
      assert.equal(await page.isVisible('#sampleNote'), false);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('the item editor', () => {
  test('a new item with two options and a photo, then edited: hidden, one option fewer', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: empty.id });
    try {
      await page.click('#addItem');
      assert.equal(await page.textContent('#itemTitle'), 'منتج جديد');
      assert.equal(await page.isVisible('#itemDel'), false);
      await page.fill('#itemForm [name=name]', 'فستان صيفي');
      await page.fill('#itemForm [name=category]', 'ملابس');
      await page.fill('#itemForm [name=price]', '2500');
      await page.fill('#itemForm [name=oldPrice]', '3000');
      await page.fill('#itemForm [name=description]', 'قماش خفيف.\n- قطن');
      for (const [label, price] of [['أحمر', ''], ['أزرق', '2700'], ['', '999']]) {
        await page.click('#addOpt');
        await page.fill('#opts .o:last-child .ol', label);
        await page.fill('#opts .o:last-child .op', price);
      }
      // A photo for an item not yet stored stores the item first.
      await page.setInputFiles('#imgFile', samplePhoto('shirt'));
      await page.locator('#imgs .ph img').waitFor();
      assert.equal(await page.textContent('#itemTitle'), 'تعديل المنتج');
      assert.equal(await page.textContent('#imgs .main'), 'الرئيسية');
      await page.click('#itemSave');
      assert.equal(await lastToast(page), 'تم الحفظ');
      assert.equal(await editorOpen(page), false);

      let stored = (await storedSite(program, empty.id)).items[0];
      assert.deepEqual([stored.name, stored.category, stored.price, stored.oldPrice, stored.description, stored.images.length, stored.hidden],
        ['فستان صيفي', 'ملابس', 2500, 3000, 'قماش خفيف.\n- قطن', 1, false]);
      assert.deepEqual(stored.options.map((o) => [o.label, o.price]), [['أحمر', 0], ['أزرق', 2700]]);
      const [row] = await rows(page);
      assert.deepEqual(row, { name: 'فستان صيفي', tags: [], line: 'ملابس · 2 500 - 2 700 دج · أحمر، أزرق', off: false, photo: true });

      await editRow(page, 'فستان صيفي').click();
      assert.deepEqual(await page.$$eval('#opts .ol', (all) => all.map((i) => i.value)), ['أحمر', 'أزرق']);
      await page.click('#opts .o:last-child [data-rm]');
      await page.check('#itemForm [name=hidden]');
      await page.click('#itemSave');
      // The first save's toast may still be on screen: the redrawn row says the save is done.
      await page.locator('#items .it .tag', { hasText: 'مخفي' }).waitFor();
      stored = (await storedSite(program, empty.id)).items[0];
      assert.deepEqual(stored.options.map((o) => o.label), ['أحمر']);
      assert.equal(stored.hidden, true);
      assert.deepEqual((await rows(page))[0].tags, ['مخفي']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('option rows: a single unlabelled option shows none and keeps its id and stock link', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: 'edit00000001' });
    try {
      await editRow(page, 'خيار واحد').click();
      assert.deepEqual(await page.$$eval('#opts .ol', (all) => all.map((i) => i.value)), ['أحمر']);
      await page.click('#itemClose');
      await editRow(page, 'مرتبط').click();
      assert.equal(await page.$$eval('#opts .o', (all) => all.length), 0);
      assert.equal(await page.isVisible('#itemStock'), true);
      await page.fill('#itemForm [name=name]', 'مرتبط بالمخزن');
      await page.click('#itemSave');
      await lastToast(page);
      const stored = (await storedSite(program, 'edit00000001')).items.find((i) => i.id === 'linked01');
      assert.deepEqual(stored.options, [{ id: 'lk0001', label: '', price: 0, variant: 9, stock: 4 }]);
    } finally {
      await close();
    }
  });

  const checks = [
    { name: '   ', price: '100', toast: 'اكتب اسم المنتج' },
    { name: 'شيء', price: '', toast: 'اكتب سعر المنتج' },
    { name: 'شيء', price: '0.4', toast: 'اكتب سعر المنتج' },
  ];
  for (const c of checks)
    test(`saving with name "${c.name}" and price "${c.price}" is refused by the page`, async () => {
      const { page, close } = await openAdmin(browser, program, { spSite: empty.id });
      try {
        let posts = 0;
        page.on('request', (r) => (posts += r.method() === 'POST' ? 1 : 0));
        await page.click('#addItem');
        await page.fill('#itemForm [name=name]', c.name);
        await page.fill('#itemForm [name=price]', c.price);
        await page.click('#itemSave');
        assert.equal(await lastToast(page, { error: true }), c.toast);
        assert.equal(await editorOpen(page), true);
        assert.equal(posts, 0);
      } finally {
        await close();
      }
    });

  test('closing with unsaved changes asks; the answer decides', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: 'edit00000001' });
    try {
      await editRow(page, 'الأخير').click();
      await page.click('#itemClose');
      assert.equal(await editorOpen(page), false, 'nothing changed: closes at once');
      await editRow(page, 'الأخير').click();
      await page.fill('#itemForm [name=name]', 'اسم جديد');
      await page.click('#itemClose');
      assert.equal(await page.textContent('#askText'), 'لم تحفظ تغييرات هذا المنتج. إغلاقه دون حفظ؟');
      await answer(page, false);
      assert.equal(await page.inputValue('#itemForm [name=name]'), 'اسم جديد');
      await page.keyboard.press('Escape');
      await answer(page, true);
      assert.equal(await editorOpen(page), false);
      assert.equal((await storedSite(program, 'edit00000001')).items.at(-1).name, 'الأخير');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('photos move one place at a time and go after a question', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: 'edit00000001' });
    try {
      await editRow(page, 'الأول').click();
      assert.equal(await page.isDisabled('#imgs .ph:first-child [data-img="-1"]'), true);
      await page.click('#imgs .ph:first-child [data-img="1"]');
      await page.waitForFunction(() => document.querySelector('#imgs .ph img').getAttribute('src').endsWith('shoe000000.jpg'));
      assert.deepEqual((await storedSite(program, 'edit00000001')).items[0].images, [pic('shoe'), pic('shirt')]);
      await page.click('#imgs .ph:first-child [data-img="del"]');
      assert.equal(await page.textContent('#askText'), 'حذف هذه الصورة؟');
      await answer(page, true);
      await page.waitForFunction(() => document.querySelectorAll('#imgs .ph img').length === 1);
      assert.deepEqual((await storedSite(program, 'edit00000001')).items[0].images, [pic('shirt')]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('deleting an item asks with its name', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: 'edit00000001' });
    try {
      await editRow(page, 'الأخير').click();
      await page.click('#itemDel');
      assert.equal(await page.textContent('#askText'), 'حذف «الأخير»؟');
      await answer(page, true);
      await page.locator('#itemDlg').waitFor({ state: 'hidden' });
      assert.equal((await names(page)).includes('الأخير'), false);
      assert.equal((await storedSite(program, 'edit00000001')).items.some((i) => i.id === 'last0001'), false);
    } finally {
      await close();
    }
  });

  test('translations: one group per extra language, stored with the item; none for one language', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: langs.id });
    try {
      await editRow(page, 'قميص').click();
      assert.deepEqual(await page.$$eval('#itemTrBox .trset', (all) => all.map((s) => [s.dataset.l, s.querySelector('legend').textContent, s.querySelector('.stack').dir])),
        [['fr', 'Français', 'ltr'], ['en', 'English', 'ltr']]);
      assert.equal(await page.inputValue('#itemTrBox [data-l=fr] [data-k=name]'), 'Chemise');
      await page.click('#itemTr summary');
      await page.fill('#itemTrBox [data-l=en] [data-k=name]', ' Shirt ');
      await page.fill('#itemTrBox [data-l=en] [data-k=description]', 'Cotton');
      await page.click('#itemSave');
      await lastToast(page);
      const { tr } = (await storedSite(program, langs.id)).items[0];
      assert.deepEqual(tr, {
        fr: { name: 'Chemise', category: '', description: '' },
        en: { name: 'Shirt', category: '', description: 'Cotton' },
      });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
    const one = await openAdmin(browser, program, { spSite: empty.id });
    try {
      await one.page.click('#addItem');
      assert.equal(await one.page.isVisible('#itemTr'), false);
    } finally {
      await one.close();
    }
  });
});

describe('photos', () => {
  test('a new item with a name but no price is stored at price 0 before its three photos', async () => {
    const site = store('three0000001', []);
    const own = await startProgram([site]);
    const { page, errors, close } = await openAdmin(browser, own);
    try {
      await page.click('#addItem');
      await page.fill('#itemForm [name=name]', 'بثلاث صور');
      await page.setInputFiles('#imgFile', ['bag', 'shoe', 'watch'].map(samplePhoto));
      await page.waitForFunction(() => document.querySelectorAll('#imgs .ph img').length === 3 && !document.querySelector('#imgs .spin'));
      const stored = (await storedSite(own, site.id)).items[0];
      assert.deepEqual([stored.name, stored.price, stored.images.length], ['بثلاث صور', 0, 3]);
      await page.click('#itemClose');
      assert.equal(await editorOpen(page), false);
      assert.deepEqual((await rows(page))[0].tags, ['بدون سعر']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await own.stop();
    }
  });

  test('a photo for a new item without a name is refused by the page', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: empty.id });
    try {
      const before = (await storedSite(program, empty.id)).items.length;
      await page.click('#addItem');
      await page.setInputFiles('#imgFile', samplePhoto('bag'));
      assert.equal(await lastToast(page, { error: true }), 'اكتب اسم المنتج أولًا');
      assert.equal((await storedSite(program, empty.id)).items.length, before);
      assert.equal(await page.isVisible('#imgAdd .spin'), false);
    } finally {
      await close();
    }
  });

  test('at seven photos, two more: the eighth is stored, the ninth refused, and the add tile goes', async () => {
    const { page, errors, close } = await openAdmin(browser, program, { spSite: seven.id });
    try {
      await editRow(page, 'سبع صور').click();
      assert.equal(await page.isVisible('#imgAdd'), true);
      await page.setInputFiles('#imgFile', [samplePhoto('shoe'), samplePhoto('watch')]);
      assert.equal(await lastToast(page, { error: true }), 'الحد الأقصى 8 صور للمنتج');
      await page.waitForFunction(() => document.querySelectorAll('#imgs .ph img').length === 8);
      assert.equal(await page.isVisible('#imgAdd'), false);
      assert.equal((await storedSite(program, seven.id)).items[0].images.length, 8);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a 4000 by 3000 picture is sent as a 1600 by 1200 JPEG, its transparent part white', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: empty.id });
    try {
      await page.click('#addItem');
      await page.fill('#itemForm [name=name]', 'صورة كبيرة');
      await page.setInputFiles('#imgFile', await drawnPicture(page, 4000, 3000));
      await page.locator('#imgs .ph img').waitFor();
      const [name] = (await storedSite(program, empty.id)).items.find((i) => i.name === 'صورة كبيرة').images;
      const { width, height } = storedPicture(program, empty.id, name);
      assert.deepEqual([width, height], [1600, 1200]);
      const [left, right] = await page.evaluate(async (src) => {
        const bitmap = await createImageBitmap(await (await fetch(src)).blob());
        const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
        g.drawImage(bitmap, 0, 0);
        return [[100, 600], [1500, 600]].map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]);
      }, await page.getAttribute('#imgs .ph img', 'src'));
      assert.ok(left[0] > 180 && left[1] < 90, `left ${left}`);
      assert.ok(right.every((c) => c > 245), `right ${right}`);
    } finally {
      await close();
    }
  });

  test('a file that is not a picture shows that it cannot be read', async () => {
    const { page, close } = await openAdmin(browser, program, { spSite: 'edit00000001' });
    try {
      await editRow(page, 'الأول').click();
      await page.setInputFiles('#imgFile', { name: 'notes.txt', mimeType: 'image/jpeg', buffer: Buffer.from('not a picture') });
      assert.equal(await lastToast(page, { error: true }), 'تعذر قراءة الصورة');
    } finally {
      await close();
    }
  });
});
