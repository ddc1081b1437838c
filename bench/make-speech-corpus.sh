#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the talk-off corpus of the tone detector and echo canceller
# benchmarks, 8000 Hz signed 16-bit little-endian mono:
#   OUTDIR/speech.raw  at least SECONDS (default 1200) of synthetic speech in
#                      many languages, voices, voice variants, pitches and
#                      speeds (espeak-ng and flite), made of generated
#                      sentences;
#   OUTDIR/music.raw   about a fifth of that of music-like signals made with
#                      sox (plucked and bowed notes, chords, drums, a swept
#                      organ), none of them built from key frequencies.
# Skips the work when both files are already there at their length. A short
# SECONDS (the tests take 20) gives a short excerpt made the same way.
#
# Usage: bench/make-speech-corpus.sh OUTDIR [SECONDS]
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 OUTDIR [SECONDS]" >&2
    exit 2
fi
outdir=$1
seconds=${2:-1200}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "$0: SECONDS must be a whole positive number, not '$seconds'" >&2
    exit 2
fi
out=$outdir/speech.raw
music=$outdir/music.raw
min_bytes=$((8000 * 2 * seconds))
music_bytes=$((min_bytes / 5))

if [[ -f $out && $(stat -c %s "$out") -ge $min_bytes && -f $music && $(stat -c %s "$music") -ge $music_bytes ]]; then
    echo "$out already there"
    exit 0
fi
for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done
have_flite=$(command -v flite >/dev/null && echo 1 || echo 0)
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

subjects=(the_operator a_caller my_neighbour the_engineer our_teacher the_driver a_child the_doctor
          the_farmer her_brother the_old_sailor a_young_musician the_night_nurse his_sister)
verbs=(telephoned visited painted remembered carried repaired described followed discovered
       ordered counted answered questioned photographed cleaned watched)
objects=(the_red_bicycle seven_heavy_boxes a_quiet_garden the_kitchen_window forty_blue_letters
         the_broken_radio an_empty_station the_morning_train a_silver_whistle the_village_market
         nine_tired_horses the_county_library a_summer_storm the_wooden_bridge)
endings=(before_dinner on_tuesday_morning after_the_rain in_the_winter without_a_word
         at_half_past_eight near_the_harbour during_the_concert for_the_third_time
         while_the_bells_were_ringing under_a_grey_sky as_quickly_as_possible)
numbers=(one two three four five six seven eight nine zero eleven twenty hundred thousand)

# Sentences of the other languages, read by their own voices; numbers are
# spoken as the language speaks them.
declare -A phrases=(
    [de]="Guten Morgen, ich möchte bitte mit der Buchhaltung sprechen.|Meine Kundennummer ist vier sieben neun zwei drei acht.|Das Wetter in Hamburg war gestern sehr schlecht, aber heute scheint die Sonne.|Können Sie mich bitte morgen um halb zehn zurückrufen?"
    [fr]="Bonjour, je voudrais parler au service des réclamations.|Mon numéro de dossier est quatre-vingt-dix-sept, trente-deux, quinze.|Nous avons attendu le train pendant une heure sous la pluie.|Pourriez-vous répéter votre nom, s'il vous plaît?"
    [es]="Buenas tardes, quisiera cambiar la dirección de mi factura.|El número de mi cuenta es ocho cinco tres uno siete cero.|Mañana por la mañana vamos al mercado con mis hermanos.|¿Podría hablar un poco más despacio, por favor?"
    [it]="Buongiorno, vorrei prenotare un tavolo per quattro persone.|Il mio codice cliente è sei due nove tre uno otto.|La settimana scorsa abbiamo visitato Firenze e Siena.|Mi scusi, non ho capito bene la sua domanda."
    [pt]="Bom dia, gostaria de falar com o departamento técnico.|O meu número de telefone é nove um dois três quatro cinco.|Ontem à noite choveu muito em Lisboa.|Pode confirmar a data da entrega, por favor?"
    [nl]="Goedemiddag, ik bel over de rekening van vorige maand.|Mijn postcode is drie vijf acht twee.|We fietsen elke zaterdag langs het kanaal naar de markt.|Wilt u mij later vandaag terugbellen?"
    [sv]="Hej, jag skulle vilja boka om min resa till Göteborg.|Mitt kundnummer är sju fyra ett nio sex.|Det snöade hela natten och vägarna var hala.|Kan du säga det en gång till?"
    [pl]="Dzień dobry, chciałbym zgłosić awarię telefonu.|Mój numer klienta to pięć osiem dwa jeden zero.|W sobotę pojechaliśmy nad jezioro z całą rodziną.|Czy może pan mówić trochę głośniej?"
    [cs]="Dobrý den, volám kvůli objednávce z minulého týdne.|Moje číslo smlouvy je tři devět čtyři jedna.|Včera večer jsme byli v divadle v Brně.|Můžete mi to prosím poslat e-mailem?"
    [tr]="Merhaba, faturamla ilgili bir sorum var.|Müşteri numaram dört yedi iki sekiz bir.|Geçen yaz İzmir'de deniz kenarında tatil yaptık.|Lütfen biraz daha yavaş konuşur musunuz?"
    [fi]="Hyvää päivää, soitan laskuni takia.|Asiakasnumeroni on kuusi kolme yhdeksän kaksi.|Eilen satoi lunta koko päivän Helsingissä.|Voisitteko toistaa viimeisen numeron?"
    [hu]="Jó napot kívánok, a számlámmal kapcsolatban telefonálok.|Az ügyfélszámom hét egy négy kilenc.|Tegnap este a barátaimmal moziba mentünk.|Meg tudná ismételni, kérem?"
    [id]="Selamat siang, saya ingin menanyakan tagihan bulan ini.|Nomor pelanggan saya adalah lima tiga delapan satu.|Kemarin kami pergi ke pasar dengan sepeda motor.|Bisa tolong bicara lebih pelan?"
    [sw]="Habari za mchana, ningependa kuzungumza na meneja.|Nambari yangu ni tano saba mbili nane.|Jana tulikwenda sokoni kununua matunda na mboga.|Tafadhali rudia tena polepole."
    [ro]="Bună ziua, aș dori să vorbesc cu serviciul clienți.|Numărul meu de cont este patru doi nouă șapte.|Weekendul trecut am fost la munte cu prietenii.|Puteți să repetați, vă rog?"
    [hr]="Dobar dan, zovem u vezi računa za telefon.|Moj broj ugovora je šest jedan osam tri.|Prošlog ljeta bili smo na moru u Splitu.|Možete li ponoviti, molim vas?"
    [vi]="Xin chào, tôi muốn hỏi về hóa đơn tháng này.|Số khách hàng của tôi là bốn năm hai chín.|Hôm qua trời mưa rất to ở Hà Nội.|Bạn có thể nói chậm hơn được không?"
    [cmn]="你好，我想查询一下这个月的电话费。|我的客户号码是三八五二七一。|昨天我们全家去公园散步了。|请您再说一遍，好吗？"
    [ru]="Здравствуйте, я хотел бы узнать о своём счёте.|Мой номер договора три семь девять один.|Вчера вечером мы гуляли по набережной.|Повторите, пожалуйста, ещё раз."
    [el]="Καλημέρα, θα ήθελα να μιλήσω με το λογιστήριο.|Ο αριθμός πελάτη μου είναι πέντε δύο οκτώ.|Χθες πήγαμε στη θάλασσα με τους φίλους μας.|Μπορείτε να το επαναλάβετε, παρακαλώ;"
    [hi]="नमस्ते, मैं अपने बिल के बारे में पूछना चाहता हूँ।|मेरा ग्राहक नंबर चार सात एक नौ है।|कल शाम हम बाज़ार गए थे।|कृपया धीरे बोलिए।"
    [ar]="مرحبا، أريد أن أسأل عن فاتورة هذا الشهر.|رقم حسابي هو خمسة ثلاثة ثمانية واحد.|ذهبنا أمس إلى السوق مع العائلة.|من فضلك تكلم ببطء."
)
# Voices: English voices and every language above, each cycled through
# espeak-ng's voice variants (male, female, whisper, klatt, croak...).
voices=(en-us en-gb en-gb-scotland en-029 en-gb-x-rp en-us-nyc de fr-fr es it pt nl sv pl cs tr fi hu id sw ro hr
        vi cmn ru el hi ar)
variants=("" +m2 +f2 +m4 +f4 +klatt +klatt3 +croak +whisper +m7 +f5 +f1 +m1 +grandma +norbert +klatt5)
flite_voices=(kal awb rms slt kal16)
speeds=(120 145 170 195 220)
pitches=(25 40 55 70 85)

# The same corpus on every run: every random choice is made in this shell
# (bash reseeds RANDOM in each command substitution), and sox dithers in its
# repeatable mode (-R).
RANDOM=20240229
# Appends a random word of the named list to text.
pick() {
    local -n list=$1
    local w=${list[RANDOM % ${#list[@]}]}
    text+="${w//_/ }"
}

# Appends one English sentence to text.
sentence() {
    case $((RANDOM % 4)) in
    0) pick subjects; text+=" "; pick verbs; text+=" "; pick objects; text+=" "; pick endings; text+="." ;;
    1) text+="Did "; pick subjects; text+=" see "; pick objects; text+=" "; pick endings; text+="?" ;;
    2)
        text+="Please call "
        for _ in 1 2 3 4; do pick numbers; text+=" "; done
        text+="and ask for "; pick subjects; text+="."
        ;;
    *)
        text+="Yes, "; pick subjects; text+=" and "; pick subjects; text+=" "; pick verbs; text+=" "
        pick objects; text+=", and then "; pick verbs; text+=" "; pick objects; text+="!"
        ;;
    esac
}

# Sets text to four sentences in the language of voice $1.
sentences_for() {
    text=""
    local lang=${1%%-*}
    if [[ $lang == en ]]; then
        for _ in 1 2 3 4; do
            sentence
            text+=" "
        done
        return
    fi
    local -a list
    IFS='|' read -r -a list <<<"${phrases[$lang]}"
    for _ in 1 2 3 4; do
        text+="${list[RANDOM % ${#list[@]}]} "
    done
}

# Appends chunk.wav to speech.raw at 8 kHz, speech at -12 dBFS peak.
append_chunk() {
    sox -R "$work/chunk.wav" -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$work/chunk.raw" norm -12
    cat "$work/chunk.raw" >>"$work/speech.raw"
}

chunk=0
: >"$work/speech.raw"
while [[ $(stat -c %s "$work/speech.raw") -lt $min_bytes ]]; do
    speed=${speeds[RANDOM % ${#speeds[@]}]}
    pitch=${pitches[RANDOM % ${#pitches[@]}]}
    if ((have_flite && chunk % 7 == 6)); then
        sentences_for en
        flite -voice "${flite_voices[RANDOM % ${#flite_voices[@]}]}" -t "$text" -o "$work/chunk.wav"
    else
        voice=${voices[chunk % ${#voices[@]}]}
        variant=${variants[chunk % ${#variants[@]}]}
        sentences_for "$voice"
        espeak-ng -v "$voice$variant" -s "$speed" -p "$pitch" -w "$work/chunk.wav" "$text" 2>/dev/null
    fi
    append_chunk
    chunk=$((chunk + 1))
done
mv "$work/speech.raw" "$out"
echo "$out: $(($(stat -c %s "$out") / 16000)) s of speech in $chunk chunks"

# Music-like signals, 10 s pieces: notes of the equal-tempered scale from
# A2 to A5 (110-880 Hz fundamentals) with their harmonics, rhythms, drums.
notes=(A2 C3 D3 E3 G3 A3 C4 D4 E4 G4 A4 C5 D5 E5 G5 A5)
note() { echo "${notes[RANDOM % ${#notes[@]}]}"; }
piece=0
: >"$work/music.raw"
while [[ $(stat -c %s "$work/music.raw") -lt $music_bytes ]]; do
    case $((piece % 5)) in
    0) # plucked arpeggio of eight notes
        parts=()
        for k in 1 2 3 4 5 6 7 8; do
            sox -R -n -r 8000 -c 1 "$work/note$k.wav" synth 1.25 pluck "$(note)"
            parts+=("$work/note$k.wav")
        done
        sox -R "${parts[@]}" "$work/piece.wav"
        ;;
    1) # bowed chord of three sawtooth voices with vibrato
        sox -R -n -r 8000 -c 1 "$work/piece.wav" synth 10 sawtooth "$(note)" sawtooth "$(note)" sawtooth "$(note)" \
            tremolo 5 30 lowpass 2500 ;;
    2) # drums: noise bursts and a low thump
        sox -R -n -r 8000 -c 1 "$work/piece.wav" synth 0.25 pinknoise fade 0 0.25 0.2 synth 0.25 sine 60 fade 0 0.25 0.2 \
            repeat 39 ;;
    3) # square-wave melody over a bass
        sox -R -n -r 8000 -c 1 "$work/piece.wav" synth 10 square "$(note)" sine "$(note)" tremolo 2 60 \
            lowpass 3000 ;;
    *) # swept organ: a tone gliding over two octaves with its harmonics
        sox -R -n -r 8000 -c 1 "$work/piece.wav" synth 10 trapezium 220-880 synth 10 sine amod 0.3 ;;
    esac
    sox -R "$work/piece.wav" -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$work/piece.raw" trim 0 10 norm -12
    cat "$work/piece.raw" >>"$work/music.raw"
    piece=$((piece + 1))
done
mv "$work/music.raw" "$music"
echo "$music: $(($(stat -c %s "$music") / 16000)) s of music-like signals in $piece pieces"
