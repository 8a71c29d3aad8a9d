// The store setup screens as a merchant uses them: the first store and new stores, store deletion,
// the design screen with its themes, fonts, logo, cover and live preview, and the store
// information form with its languages, translations, provinces, delivery and contacts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, startProgram } from './program.mjs';
import { answer, drawnPicture, lastToast, openAdmin, storedPicture, storedSite } from './admin.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(() => browser?.close());

// A program of its own for each test, over the given stores.
async function withProgram(sites, run, options) {
  const program = await startProgram(sites, pictures);
  const opened = await openAdmin(browser, program, options);
  try {
    await run(opened.page, program);
    assert.deepEqual(opened.errors, []);
  } finally {
    await opened.close();
    await program.stop();
  }
}

const storeList = (page) => page.$$eval('#sitePick option', (all) => all.map((o) => o.textContent));
const state = (program) => fetch(`${program.origin}/api/state`, { headers: { cookie: program.cookie } }).then((r) => r.json());

describe('creating and deleting stores', () => {
  test('the first store, empty, then a second with samples from the header', () => withProgram([], async (page, program) => {
    await page.fill('#firstForm [name=title]', 'متجر الأناقة');
    await page.uncheck('#firstForm [name=samples]');
    await page.click('#firstForm button');
    await page.locator('#main').waitFor();
    assert.equal(await page.isVisible('#empty'), false);
    assert.deepEqual(await storeList(page), ['متجر الأناقة']);
    assert.match(await page.textContent('#items'), /لا توجد منتجات بعد/);

    await page.click('#tabs [data-t="design"]');
    await page.click('#newSite');
    assert.equal(await page.textContent('#askText'), 'اسم المتجر الجديد:');
    await answer(page, true, '  ');
    assert.equal(await page.isVisible('#askDlg'), false, 'an empty name does nothing');
    await page.click('#newSite');
    await answer(page, true, 'متجر العطور');
    assert.match(await page.textContent('#askText'), /^هل تريد أن يبدأ المتجر بمنتجات تجريبية \(8 منتجات بصورها\) لترى شكله؟ تعدّلها أو تحذفها لاحقًا\.\n\nموافق = نعم، إلغاء = متجر فارغ$/);
    await answer(page, true);
    await page.waitForFunction(() => document.querySelectorAll('#items .it').length === 8);
    assert.equal(await page.isVisible('#t-items'), true);
    assert.deepEqual(await storeList(page), ['متجر الأناقة', 'متجر العطور']);
    assert.equal(await page.textContent('#sampleN'), '8');
    assert.equal((await state(program)).sites.length, 2);
  }));

  test('the first store needs a name', () => withProgram([], async (page, program) => {
    await page.click('#firstForm button');
    assert.equal(await lastToast(page, { error: true }), 'اكتب اسم المتجر');
    assert.deepEqual((await state(program)).sites, []);
  }));

  test('deleting one of several stores opens the first of the rest; the last one leads back to the first-store screen', () => withProgram(
    [sampleStore({ id: 'one000000001', title: 'الأول' }), sampleStore({ id: 'two000000001', title: 'الثاني' })],
    async (page, program) => {
      await page.click('#tabs [data-t="settings"]');
      await page.click('#delSite');
      assert.equal(await page.textContent('#askText'), 'حذف «الثاني» من البرنامج؟');
      await answer(page, false);
      assert.equal((await state(program)).sites.length, 2);
      await page.click('#delSite');
      await answer(page, true);
      await page.waitForFunction(() => document.querySelectorAll('#sitePick option').length === 1);
      assert.equal(await page.inputValue('#sitePick'), 'one000000001');
      await page.click('#delSite');
      await answer(page, true);
      await page.locator('#empty').waitFor();
      assert.equal(await page.isVisible('#main'), false);
      assert.equal(await page.isVisible('#sitePick'), false);
      assert.equal(await page.evaluate(() => localStorage.getItem('spSite')), null);
      assert.deepEqual((await state(program)).sites, []);
    },
    { spSite: 'two000000001' },
  ));
});

describe('design', () => {
  const frameDocument = (page) => page.frameLocator('#frame');
  const frameBodyClass = (page) => frameDocument(page).locator('body').getAttribute('class');

  test('a theme chosen shows in the preview, also on the product page opened in it', () => withProgram([sampleStore()], async (page, program) => {
    await page.click('#tabs [data-t="design"]');
    await frameDocument(page).locator('body.t-classic').waitFor();
    assert.match(await page.textContent('#themes .on'), /^كلاسيكي ✓/);
    assert.equal(await page.getAttribute('#frame', 'src'), `/preview/${storeID}/`);
    await frameDocument(page).locator('a[href*="p/shirt001/"]').first().click();
    await page.waitForFunction(() => document.querySelector('#frame').contentWindow.location.pathname.endsWith('/p/shirt001/'));
    await page.click('#themes [data-theme="noir"]');
    await frameDocument(page).locator('body.t-noir').waitFor();
    assert.match(await page.evaluate(() => document.querySelector('#frame').contentWindow.location.pathname), /\/p\/shirt001\/$/);
    assert.match(await page.textContent('#themes .on'), /^فاخر ✓/);
    assert.equal((await storedSite(program, storeID)).theme, 'noir');
    assert.ok((await frameBodyClass(page)).includes('t-noir'));
  }));

  test('a font chosen is stored and reaches the preview; the design\'s own font comes back', () => withProgram([sampleStore()], async (page, program) => {
    await page.click('#tabs [data-t="design"]');
    assert.match(await page.textContent('#fonts .on'), /خط التصميم ✓$/);
    assert.equal(await page.$$eval('#fonts .tile', (all) => all.length), 13);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#fonts [data-font="amiri"] .sample')).fontFamily), 'Amiri, "IBM Plex Sans Arabic"');
    await page.click('#fonts [data-font="amiri"]');
    await page.locator('#fonts .on[data-font="amiri"]').waitFor();
    await page.waitForFunction(() => document.querySelector('#frame').contentDocument?.querySelector('link[href*="family=Amiri"]'));
    assert.equal((await storedSite(program, storeID)).font, 'amiri');
    await page.click('#fonts [data-font=""]');
    await page.locator('#fonts .on[data-font=""]').waitFor();
    assert.equal((await storedSite(program, storeID)).font, '');
  }));

  test('the preview in each language, on a phone and on a computer', () => withProgram([sampleStore()], async (page) => {
    await page.click('#tabs [data-t="design"]');
    assert.deepEqual(await page.$$eval('#pvLangs button', (all) => all.map((b) => [b.textContent, b.classList.contains('dark')])),
      [['عربي', true], ['FR', false], ['EN', false]]);
    await page.click('#pvLangs [data-pv="fr"]');
    await page.waitForFunction(() => document.querySelector('#frame').contentDocument?.documentElement?.lang === 'fr');
    assert.equal(await page.getAttribute('#frame', 'src'), `/preview/${storeID}/fr/`);
    assert.equal(await page.evaluate(() => document.querySelector('#frame').getBoundingClientRect().width), 390);
    await page.click('#pvDesk');
    await page.waitForFunction(() => document.querySelector('#frame').getBoundingClientRect().width > 500);
    await page.click('#pvMobile');
    await page.waitForFunction(() => document.querySelector('#frame').getBoundingClientRect().width === 390);
  }));

  test('a store with one language has no language buttons', () => withProgram([sampleStore({ langs: ['ar'] })], async (page) => {
    await page.click('#tabs [data-t="design"]');
    assert.equal(await page.$$eval('#pvLangs button', (all) => all.length), 0);
  }));

  test('logo and cover: scaled for their place, replaced, removed without the form\'s unsaved edits', () => withProgram([sampleStore({ logo: '', cover: '' })], async (page, program) => {
    await page.click('#tabs [data-t="design"]');
    assert.equal(await page.textContent('#logoBox'), '+ أضف شعارًا');
    assert.equal(await page.textContent('#coverBox'), '+ أضف صورة غلاف');
    await page.click('#logoBox [data-brand]');
    await page.setInputFiles('#brandFile', await drawnPicture(page, 300, 300));
    await page.locator('#logoBox img.logo').waitFor();
    await page.click('#coverBox [data-brand]');
    await page.setInputFiles('#brandFile', await drawnPicture(page, 3840, 1680));
    await page.locator('#coverBox img.cover').waitFor();
    let site = await storedSite(program, storeID);
    assert.deepEqual([storedPicture(program, storeID, site.logo).width, storedPicture(program, storeID, site.logo).height], [300, 300]);
    assert.deepEqual([storedPicture(program, storeID, site.cover).width, storedPicture(program, storeID, site.cover).height], [1920, 840]);

    await page.click('#tabs [data-t="store"]');
    await page.fill('#storeForm [name=tagline]', 'جملة لم تُحفظ بعد');
    await page.click('#tabs [data-t="design"]');
    await page.click('#logoBox [data-unbrand]');
    await page.locator('#logoBox [data-brand]').waitFor();
    site = await storedSite(program, storeID);
    assert.equal(site.logo, '');
    assert.notEqual(site.cover, '');
    assert.notEqual(site.tagline, 'جملة لم تُحفظ بعد');
    await page.click('#tabs [data-t="store"]');
    assert.equal(await page.inputValue('#storeForm [name=tagline]'), 'جملة لم تُحفظ بعد');
    assert.equal(await page.textContent('#storeState'), 'تغييرات غير محفوظة');
  }));
});

describe('store information', () => {
  const tick = (page, lang, on) => (on ? page.check(`#langChk input[value=${lang}]`) : page.uncheck(`#langChk input[value=${lang}]`));
  const groups = (page) => page.$$eval('#siteTr .trset', (all) => all.map((s) => s.dataset.l));
  const save = async (page) => {
    await page.click('#saveStore');
    assert.equal(await lastToast(page), 'تم الحفظ');
  };

  test('texts, delivery and contacts are saved and shown as stored', () => withProgram([sampleStore({ langs: ['ar'], tr: {} })], async (page, program) => {
    await page.click('#tabs [data-t="store"]');
    assert.equal(await page.isVisible('#feeWrap'), true);
    await page.fill('#storeForm [name=title]', '  دار لينا الجديدة ');
    await page.fill('#storeForm [name=about]', 'من وهران.\n- أصلي');
    await page.selectOption('#storeForm [name=deliveryMode]', 'free');
    assert.equal(await page.isVisible('#feeWrap'), false);
    await page.selectOption('#storeForm [name=deliveryMode]', 'flat');
    await page.fill('#storeForm [name=deliveryFee]', '650');
    await page.fill('#storeForm [name=whatsapp]', '0550 (12) 34-56');
    await page.fill('#storeForm [name=facebook]', 'facebook.com/darlina');
    assert.equal(await page.textContent('#storeState'), 'تغييرات غير محفوظة');
    await save(page);
    assert.equal(await page.textContent('#storeState'), '');
    const site = await storedSite(program, storeID);
    assert.deepEqual([site.title, site.about, site.deliveryMode, site.deliveryFee, site.whatsapp, site.facebook],
      ['دار لينا الجديدة', 'من وهران.\n- أصلي', 'flat', 650, '0550123456', 'https://facebook.com/darlina']);
    assert.equal(await page.inputValue('#storeForm [name=whatsapp]'), '0550123456');
    assert.deepEqual(await page.$$eval('#sitePick option', (all) => all.map((o) => o.textContent)), ['دار لينا الجديدة']);
  }));

  const provinces = [
    { name: 'all ticked', act: (page) => page.click('#wAll'), stored: [] },
    { name: '68 ticked', act: async (page) => { await page.click('#wAll'); await page.uncheck('#wl input[value="16"]'); }, stored: Array.from({ length: 69 }, (_, i) => i + 1).filter((c) => c !== 16) },
    { name: 'two ticked', act: async (page) => { await page.click('#wNone'); await page.check('#wl input[value="31"]'); await page.check('#wl input[value="5"]'); }, stored: [5, 31] },
  ];
  for (const c of provinces)
    test(`provinces: ${c.name}`, () => withProgram([sampleStore({ wilayas: [9] })], async (page, program) => {
      await page.click('#tabs [data-t="store"]');
      assert.deepEqual(await page.$$eval('#wl input:checked', (all) => all.map((b) => b.parentElement.textContent.trim())), ['09 البليدة']);
      await c.act(page);
      await save(page);
      assert.deepEqual((await storedSite(program, storeID)).wilayas, c.stored);
    }));

  test('no province ticked is refused by the page', () => withProgram([sampleStore()], async (page, program) => {
    await page.click('#tabs [data-t="store"]');
    assert.equal(await page.$$eval('#wl input:checked', (all) => all.length), 69);
    await page.click('#wNone');
    await page.click('#saveStore');
    assert.equal(await lastToast(page, { error: true }), 'اختر ولاية واحدة على الأقل');
    assert.deepEqual((await storedSite(program, storeID)).wilayas, []);
  }));

  test('a language un-ticked keeps its texts; ticked again they come back', () => withProgram([sampleStore({ langs: ['ar'], tr: {} })], async (page, program) => {
    await page.click('#tabs [data-t="store"]');
    assert.deepEqual(await groups(page), []);
    await tick(page, 'fr', true);
    assert.deepEqual(await groups(page), ['fr']);
    assert.equal(await page.textContent('#siteTr legend'), 'نصوص المتجر بـ Français اختيارية');
    await page.fill('#siteTr [data-l=fr] [data-k=title]', 'Dar Lina');
    await page.fill('#siteTr [data-l=fr] [data-k=about]', 'Boutique familiale');
    await save(page);
    let site = await storedSite(program, storeID);
    assert.deepEqual([site.langs, site.tr], [['ar', 'fr'], { fr: { title: 'Dar Lina', tagline: '', announcement: '', about: 'Boutique familiale' } }]);
    await tick(page, 'fr', false);
    await save(page);
    site = await storedSite(program, storeID);
    assert.deepEqual([site.langs, site.tr.fr.title], [['ar'], 'Dar Lina']);
    await tick(page, 'fr', true);
    assert.equal(await page.inputValue('#siteTr [data-l=fr] [data-k=title]'), 'Dar Lina');
    await tick(page, 'ar', false);
    // The last language ticked cannot go: the page ticks it again at once.
    await page.click('#langChk input[value=fr]');
    assert.equal(await lastToast(page, { error: true }), 'اختر لغة واحدة على الأقل');
    assert.equal(await page.isChecked('#langChk input[value=fr]'), true);
  }));

  test('French made the main language: an Arabic block replaces the French one, whose texts stay', () => withProgram([sampleStore({ langs: ['ar', 'fr'], tr: { fr: { title: 'Dar Lina' } } })], async (page, program) => {
    await page.click('#tabs [data-t="store"]');
    assert.deepEqual(await page.$$eval('#langMain option', (all) => all.map((o) => o.textContent)), ['العربية', 'Français']);
    await page.selectOption('#langMain', 'fr');
    assert.deepEqual(await groups(page), ['ar']);
    assert.equal(await page.evaluate(() => document.querySelector('#siteTr .trset .stack').dir), 'rtl');
    assert.equal(await page.textContent('#siteTr [data-l=ar] label'), 'اسم المتجر');
    await page.fill('#siteTr [data-l=ar] [data-k=title]', 'دار لينا');
    await save(page);
    const site = await storedSite(program, storeID);
    assert.deepEqual(site.langs, ['fr', 'ar']);
    const texts = (title) => ({ title, tagline: '', announcement: '', about: '' });
    assert.deepEqual(site.tr, { ar: texts('دار لينا'), fr: texts('Dar Lina') });
  }));
});
